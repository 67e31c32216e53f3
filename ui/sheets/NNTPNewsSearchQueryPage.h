#pragma once
// The News Server Query page of a news-server search's sheets: name (read-only for a stored
// search), description, server, newsgroups, and the Subject and From words with their All/Any
// and Ignore Case choices.
//
// The page keeps the groups it will store apart from the definition, together with the server
// they were picked on. Whenever the shown server becomes another one than that (picked in the
// box, or a server just added while creating), the picked groups are dropped, and picking the
// search's stored server again brings its stored groups back. Leaving the page writes the groups
// back only when their names changed, so that an unchanged selection keeps the markers of the
// last articles searched; it also gives the search its history files (under the search's file
// lock, so a running merge is never seen half-way).

#include "ui/forms/FormPage.h"
#include "ui/sheets/NNTPNewsSearchSheets.h"

#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

class CNNTPNewsSearchQueryPage : public CFormPage
{
    Q_OBJECT
public:
    explicit CNNTPNewsSearchQueryPage(NNTPSheetContext& context);

    bool IsCreating() const { return m_creating; }
    const std::vector<std::string>& SelectedGroups() const { return m_selectedGroups; }
    const std::string& GroupsServer() const { return m_groupsServer; }

protected:
    void CreateControls() override;
    void OnInitDialog() override;
    void OnSetActive() override;
    bool OnKillActive() override;

private:
    void OnAddNewsServer();
    void OnSelectNewsgroups();
    void OnServerChanged();
    void ShowGroups(std::vector<std::string> groups);
    std::string SelectedServer() const;

    NNTPSheetContext& m_context;
    bool m_creating = false;
    std::vector<std::string> m_selectedGroups;
    std::string m_groupsServer;
    bool m_filling = false; // the boxes are being filled: no server change

    QLineEdit* m_name = nullptr;
    QLineEdit* m_description = nullptr;
    QComboBox* m_server = nullptr;
    QPushButton* m_addServer = nullptr;
    QComboBox* m_groups = nullptr;
    QPushButton* m_selectGroups = nullptr;
    QLineEdit* m_subjectWords = nullptr;
    QLineEdit* m_fromWords = nullptr;
};
