/*
 * Provides the name and description fields shared by search pages, and the leave step that
 * validates the typed name, stores it in the definition and prepares the search's history files,
 * in that order.
 */
#include "ui/sheets/SearchNameFields.h"

#include "search/core/NewsSearchSet.h"
#include "search/sets/SearchPageRules.h"
#include "ui/forms/FormPage.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

SearchNameFields AddSearchNameFields(QWidget* page, QBoxLayout* layout)
{
    auto* grid = new QGridLayout;
    SearchNameFields fields{new QLineEdit(page), new QPlainTextEdit(page)};
    fields.name->setObjectName(QStringLiteral("SearchName"));
    auto* nameLabel = new QLabel(QObject::tr("Search Name:"), page);
    nameLabel->setBuddy(fields.name);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(fields.name, 0, 1);
    fields.description->setObjectName(QStringLiteral("SearchDescription"));
    // Tab moves the focus on instead of being typed into the description.
    fields.description->setTabChangesFocus(true);
    auto* descriptionLabel = new QLabel(QObject::tr("Description:"), page);
    descriptionLabel->setBuddy(fields.description);
    // The label sits at the top of its cell, beside the first line of the taller multi-line field.
    grid->addWidget(descriptionLabel, 1, 0, Qt::AlignTop);
    grid->addWidget(fields.description, 1, 1);
    layout->addLayout(grid);
    return fields;
}

bool TakeSearchName(CFormPage& page, QLineEdit* field, CNewsSearchSet& set, CSearchDefinition& def,
                    HistoryKind kind, bool creating)
{
    const std::string name = NameFromField(field->text().toStdString());
    const std::string refusal = SearchNameRefusal(
        name, creating, [&set](const std::string& n) { return set.SearchExists(n.c_str()); });
    if (!refusal.empty())
        return page.Refuse(field, refusal);
    // If the history files fail below, the new name stays in def while the page is refused.
    def.name = name;
    field->setText(QString::fromStdString(name));
    std::string error;
    if (!PrepareHistoryFiles(set, creating, kind, def, &error))
        return page.Refuse(field, "Unable to create the history files of this search: " + error);
    return true;
}
