#pragma once
// File > Print Setup: the paper, its orientation and the margins of every print and preview the
// program makes while it runs. Edits a copy of the frame's page layout. It asks nothing of a
// printer, so it works alike with a print system and without one (printing to a PDF file).

#include "ui/forms/FormPage.h"

#include <QPageLayout>
#include <QPageSize>

#include <vector>

class QComboBox;
class QRadioButton;
class QSpinBox;

class CPrintSetupDialog : public CFormPage
{
    Q_OBJECT
public:
    explicit CPrintSetupDialog(QPageLayout& layout);

    // Runs the dialog on `layout` over `parent`; true on OK.
    static bool Run(QWidget* parent, QPageLayout& layout);

protected:
    void CreateControls() override;
    void OnInitDialog() override;
    bool OnKillActive() override;
    void OnOK() override;

private:
    // The margin fields in the order of QMarginsF's sides.
    enum Side
    {
        kLeft,
        kTop,
        kRight,
        kBottom,
        kSides
    };
    QMarginsF ChosenMargins() const; // in millimetres
    QPageLayout Chosen() const;

    QPageLayout& m_layout;
    std::vector<QPageSize> m_sizes; // the paper box's rows
    QComboBox* m_paper = nullptr;
    QRadioButton* m_portrait = nullptr;
    QRadioButton* m_landscape = nullptr;
    QSpinBox* m_margins[kSides] = {};
    int m_loaded[kSides] = {}; // what each margin field was loaded with
};
