#pragma once
// The AutoSearch page of a search's sheets: the schedule (every N minutes, hours or days) and
// the mail report of new hits (recipients, and whether the mail lists up to N hits). It edits
// only what every search kind has (CSearchDefinition), with the interval limits of the core
// (search/sets/SearchPageRules.h), so the news-server sheets can show it too. The wizard's
// AutoSearch page is the same page with its explanations.

#include "ui/forms/FormPage.h"

class CSearchDefinition;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class CAVNewsSearchAutoPage : public CFormPage
{
    Q_OBJECT
public:
    explicit CAVNewsSearchAutoPage(CSearchDefinition& def, bool withHelp = true);

protected:
    void CreateControls() override;
    void OnInitDialog() override;
    bool OnKillActive() override;

    // Where a subclass adds its own text: above the schedule and between the two groups.
    virtual void AddIntroduction(QBoxLayout*) {}
    virtual void AddMailIntroduction(QBoxLayout*) {}

private:
    void EnableControls();
    int CheckedUnit() const;

    CSearchDefinition& m_def;
    bool m_canSendMail = false;
    QCheckBox* m_autoSearch = nullptr;
    QLabel* m_every = nullptr;
    QLineEdit* m_interval = nullptr;
    QRadioButton* m_units[3] = {};
    QCheckBox* m_mail = nullptr;
    QLabel* m_sendTo = nullptr;
    QLineEdit* m_address = nullptr;
    QCheckBox* m_includeUpto = nullptr;
    QLineEdit* m_mailCount = nullptr;
};
