/*
 * Lays out wizard pages: one word-wrapped plain-text label per text in a column, optionally beside
 * the wizard picture, and returns the column so a page can add more below.
 */
#include "ui/sheets/WizardText.h"

#include "ui/sheets/WizardPicture.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

void AddWizardText(QBoxLayout* column, QWidget* parent, std::initializer_list<QString> texts)
{
    for (const QString& text : texts) {
        auto* label = new QLabel(text, parent);
        label->setWordWrap(true);
        // Plain text makes texts such as "<Next>" show literally instead of being parsed as
        // markup.
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
    }
}

QBoxLayout* AddPictureAndText(QWidget* page, std::initializer_list<QString> texts)
{
    // The row becomes the page's own layout.
    auto* row = new QHBoxLayout(page);
    row->addWidget(MakeWizardPictureLabel(page), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    AddWizardText(column, page, texts);
    // The stretch keeps the texts at the top of the column.
    column->addStretch(1);
    // The text column takes all spare width; the picture keeps its fixed size.
    row->addLayout(column, 1);
    return column;
}
