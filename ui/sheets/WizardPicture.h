#pragma once
// The picture on the wizard's Welcome, Refine Search and Done! pages: 128 x 238 pixels, drawn
// here (a stack of news pages under a magnifying glass), nothing taken from elsewhere.

#include <QLabel>
#include <QPixmap>

inline constexpr int kWizardPictureWidth = 128;
inline constexpr int kWizardPictureHeight = 238;

// The picture, drawn once.
const QPixmap& WizardPicture();

// A label of exactly the picture's size showing it; object name "WizardPicture".
QLabel* MakeWizardPictureLabel(QWidget* parent);
