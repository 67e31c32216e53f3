#pragma once
// What the wizard's pages share in their layout: a column of explanatory labels, with the
// wizard's picture to their left on the pages that show it.

#include <QString>

#include <initializer_list>

class QBoxLayout;
class QWidget;

inline constexpr const char* kClickNextText = "Click <Next> when you are ready to proceed.";

// Adds one word-wrapped label per text to the column.
void AddWizardText(QBoxLayout* column, QWidget* parent, std::initializer_list<QString> texts);
// Lays the page out as the picture on the left and the texts beside it; returns the text column.
QBoxLayout* AddPictureAndText(QWidget* page, std::initializer_list<QString> texts);
