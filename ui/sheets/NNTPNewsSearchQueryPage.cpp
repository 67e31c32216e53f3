/*
 * Builds the News Server Query page and keeps the groups it will store paired with the server they
 * belong to. CreateControls lays out the fields and binds the description and word controls to the
 * definition. OnInitDialog fills the server box from the set and shows the stored groups. The
 * server box, Add News Server and Select Newsgroups handlers replace m_selectedGroups and
 * m_groupsServer together. OnKillActive checks the fields in a fixed order before it writes the
 * name, server and groups into the shared definition and prepares the history files; m_filling
 * keeps OnInitDialog's own selection from counting as a server change.
 */
#include "ui/sheets/NNTPNewsSearchQueryPage.h"

#include "search/core/NameEntry.h"
#include "search/news/NNTPNewsSearchDef.h"
#include "search/news/NNTPNewsSearchSet.h"
#include "search/sets/SearchPageRules.h"
#include "ui/forms/NameComboBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <mutex>
#include <tuple>
#include <utility>

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The boxes keep their entries sorted as a list box does: ignoring case.
void InsertSorted(QComboBox* box, const QString& text)
{
    // The scan stops at the first entry that sorts after text, ignoring case, so an equal entry
    // stays before the new one. For "alpha", "Gamma" and text "Beta": "alpha" sorts first and the
    // scan moves on, "Gamma" sorts after and stops it, so the item goes in at 1.
    int at = 0;
    while (at < box->count() && box->itemText(at).compare(text, Qt::CaseInsensitive) <= 0)
        ++at;
    box->insertItem(at, text);
}

} // namespace

CNNTPNewsSearchQueryPage::CNNTPNewsSearchQueryPage(NNTPSheetContext& context)
    : CFormPage(QStringLiteral("News Server Query"), "Setting Search Properties: News Server"),
      m_context(context)
{
}

void CNNTPNewsSearchQueryPage::CreateControls()
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    // The label goes in column 0 and its field spans columns 1 and 2; the buddy makes the label's
    // mnemonic focus the field.
    auto labelled = [&](int row, const QString& label, QWidget* field) {
        auto* l = new QLabel(label, this);
        l->setBuddy(field);
        grid->addWidget(l, row, 0);
        grid->addWidget(field, row, 1, 1, 2);
    };
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("SearchName"));
    labelled(0, tr("Search Name:"), m_name);
    m_description = new QLineEdit(this);
    labelled(1, tr("Description:"), m_description);

    // A box under its label with its button beside it.
    auto boxAndButton = [&](int row, const QString& label, const char* boxName, const QString& text,
                            const char* buttonName) {
        auto* l = new QLabel(label, this);
        auto* box = new CNameComboBox(this);
        box->setObjectName(QString::fromLatin1(boxName));
        l->setBuddy(box);
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(buttonName));
        // The label spans all three columns of its row, the box takes columns 0 and 1 of the next
        // row and the button takes column 2, so each call uses two rows: hence rows 2 and 4.
        grid->addWidget(l, row, 0, 1, 3);
        grid->addWidget(box, row + 1, 0, 1, 2);
        grid->addWidget(button, row + 1, 2);
        return std::pair{box, button};
    };
    std::tie(m_server, m_addServer) =
        boxAndButton(2, tr("Search News Server:"), "SearchServer", tr("Add News Server..."), "AddNewsServer");
    std::tie(m_groups, m_selectGroups) = boxAndButton(4, tr("Search Newsgroups:"), "SearchGroups",
                                                      tr("Select Newsgroups..."), "SelectNewsgroups");
    // Only column 1 stretches, so the boxes widen with the page while the buttons keep their size.
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    // "Search Subject for (All / Any) of the following words:", the words, Ignore Case; the same
    // for From. The two rows' controls are alike: a screen reader tells them apart by their
    // group, which it reads by the row's sentence.
    struct Words
    {
        QRadioButton* all;
        QRadioButton* any;
        QLineEdit* words;
        QCheckBox* noCase;
    };
    auto wordsRow = [&](const QString& header) {
        auto* box = new QGroupBox(this);
        box->setAccessibleName(header);
        auto* column = new QVBoxLayout(box);
        auto* choice = new QHBoxLayout;
        // All four controls are children of the group box, whose accessible name is the row's
        // sentence.
        Words w{new QRadioButton(tr("All"), box), new QRadioButton(tr("Any"), box), new QLineEdit(box),
                new QCheckBox(tr("Ignore Case"), box)};
        choice->addWidget(new QLabel(header, box));
        choice->addWidget(w.all);
        choice->addWidget(w.any);
        choice->addWidget(FieldLabel(tr("of the following words:"), w.words));
        choice->addStretch(1);
        column->addLayout(choice);
        auto* entry = new QHBoxLayout;
        entry->addWidget(w.words, 1);
        entry->addWidget(w.noCase);
        column->addLayout(entry);
        layout->addWidget(box);
        return w;
    };
    const Words subject = wordsRow(tr("Search Subject for"));
    const Words from = wordsRow(tr("Search From for"));
    m_subjectWords = subject.words;
    m_fromWords = from.words;
    layout->addStretch(1);

    // Only these controls are bound to m_context.def; the name, server and groups are read in
    // OnInitDialog and written in OnKillActive by hand.
    Binder().Use(NNTPSearchValues(), m_context.def);
    Binder().Bind(m_description, "SearchDescription");
    Binder().Bind(subject.words, "SearchSubjectInclude");
    // All stores 0 and Any 1.
    Binder().BindRadios("SearchSubjectIncludeAny", {{subject.all, 0}, {subject.any, 1}}, subject.all);
    Binder().Bind(subject.noCase, "SearchSubjectIncludeNoCase");
    Binder().Bind(from.words, "SearchFromInclude");
    Binder().BindRadios("SearchFromIncludeAny", {{from.all, 0}, {from.any, 1}}, from.all);
    Binder().Bind(from.noCase, "SearchFromIncludeNoCase");

    connect(m_addServer, &QPushButton::clicked, this, &CNNTPNewsSearchQueryPage::OnAddNewsServer);
    connect(m_selectGroups, &QPushButton::clicked, this, &CNNTPNewsSearchQueryPage::OnSelectNewsgroups);
    // A pick of the same entry again is no change: the handler compares with the groups' server.
    connect(m_server, &QComboBox::activated, this, &CNNTPNewsSearchQueryPage::OnServerChanged);
    // One pick may raise both signals. The second finds the server equal to m_groupsServer and
    // returns, so the groups are not reset twice.
    connect(m_server, &QComboBox::currentIndexChanged, this, &CNNTPNewsSearchQueryPage::OnServerChanged);
}

void CNNTPNewsSearchQueryPage::OnInitDialog()
{
    const CNNTPNewsSearchDef& def = m_context.def;
    // setCurrentIndex below emits currentIndexChanged, and m_groupsServer is not set yet; without
    // this flag, OnServerChanged would drop the stored groups.
    m_filling = true;
    m_name->setText(Q(def.name));
    // An empty name marks a new definition. m_creating decides the read-only name, the initial
    // focus, whether an added server is selected, and the name and history checks on leaving.
    m_creating = def.name.empty();
    // A stored search is renamed in the tree, not here.
    m_name->setReadOnly(!m_creating);

    CNNTPNewsSearchSet& set = m_context.set;
    set.BeginServerEnum();
    for (CNameEntry entry; set.GetNextServer(&entry);)
        InsertSorted(m_server, Q(entry.name));
    // The first server is shown, but m_groupsServer stays empty, so no groups are tied to it until
    // some are picked or the server changes.
    if (m_creating || !def.server) {
        m_server->setCurrentIndex(m_server->count() > 0 ? 0 : -1);
        m_groupsServer.clear();
    } else {
        // findText gives -1 for a stored server the set no longer lists, leaving the box without a
        // current entry and SelectedServer empty.
        m_server->setCurrentIndex(m_server->findText(Q(def.server->name)));
        m_groupsServer = def.server->name;
    }
    std::vector<std::string> stored;
    for (const CNNTPGroupEntry& entry : def.groups.GetEntries())
        stored.push_back(entry.group);
    // The stored groups are shown here whatever server the box shows.
    ShowGroups(std::move(stored));
    m_filling = false;
}

void CNNTPNewsSearchQueryPage::OnSetActive()
{
    if (!m_creating)
        PostInitFocus(m_groups);
}

std::string CNNTPNewsSearchQueryPage::SelectedServer() const
{
    // No current entry yields an empty name, which the other handlers take as no server selected.
    return m_server->currentIndex() < 0 ? std::string() : m_server->currentText().toStdString();
}

void CNNTPNewsSearchQueryPage::ShowGroups(std::vector<std::string> groups)
{
    // m_selectedGroups keeps the order it was given; only the box sorts them, and its first sorted
    // entry is shown.
    m_selectedGroups = std::move(groups);
    m_groups->clear();
    for (const std::string& group : m_selectedGroups)
        InsertSorted(m_groups, Q(group));
    m_groups->setCurrentIndex(m_groups->count() > 0 ? 0 : -1);
}

void CNNTPNewsSearchQueryPage::OnServerChanged()
{
    if (m_filling)
        return;
    const std::string server = SelectedServer();
    if (server == m_groupsServer)
        return;
    // Groups belong to the server they were picked on; the stored server brings back its own.
    m_groupsServer = server;
    std::vector<std::string> groups;
    const CNNTPNewsSearchDef& def = m_context.def;
    // Only the definition's stored server brings groups back; any other server starts with none.
    if (def.server && def.server->name == server)
        for (const CNNTPGroupEntry& entry : def.groups.GetEntries())
            groups.push_back(entry.group);
    ShowGroups(std::move(groups));
}

void CNNTPNewsSearchQueryPage::OnAddNewsServer()
{
    std::string newName;
    // On success AddServer fills newName; on false the page is left as it was.
    if (!m_context.set.AddServer(newName))
        return;
    // The callback is optional.
    if (m_context.serverAdded)
        m_context.serverAdded(newName);
    InsertSorted(m_server, Q(newName));
    // While editing a stored search the new server is only listed; the current server and groups
    // stay.
    if (m_creating) {
        // Shown as the search's server, the new one is a change of server like any other.
        m_server->setCurrentIndex(m_server->findText(Q(newName)));
        // The direct call covers a setCurrentIndex that leaves the index as it was and emits
        // nothing. If the signal already ran the handler, this call finds the server unchanged and
        // returns.
        OnServerChanged();
    }
}

void CNNTPNewsSearchQueryPage::OnSelectNewsgroups()
{
    const std::string server = SelectedServer();
    if (server.empty()) {
        // The focus goes to Add News Server, the only way to get a server.
        Refuse(m_addServer,
               "You must select a news server to search.\r\nUse \"Add News Server\" to add a news server.");
        return;
    }
    GroupSelectRequest request;
    request.set = &m_context.set;
    request.server = server;
    // The dialog starts from the current picks; on Ok, request.groups holds the new ones.
    request.groups = m_selectedGroups;
    if (RunDialog(request) != DialogResult::Ok)
        return;
    // The groups now are this server's, whatever the box showed before.
    m_groupsServer = server;
    ShowGroups(std::move(request.groups));
}

bool CNNTPNewsSearchQueryPage::OnKillActive()
{
    CNNTPNewsSearchSet& set = m_context.set;
    const std::string name = NameFromField(m_name->text().toStdString());
    // An empty refusal means the name is accepted; the set is asked whether a search of that name
    // exists.
    const std::string refusal = SearchNameRefusal(
        name, m_creating, [&set](const std::string& n) { return set.SearchExists(n.c_str()); });
    if (!refusal.empty())
        return Refuse(m_name, refusal);
    // Each check stops at the first failing field and focuses it. The definition is untouched
    // until every check and the base page's own check have passed.
    const std::string serverName = SelectedServer();
    if (serverName.empty())
        return Refuse(m_addServer,
                      "You must select a news server.\r\nUse \"Add News Server\" to add a news server.");
    CNNTPNewsServer* server = set.FindServer(serverName);
    // There is no field to focus for this refusal.
    if (!server)
        return Refuse(nullptr, "Unable to find NNTP server");
    if (m_selectedGroups.empty())
        return Refuse(m_selectGroups, "You must select newsgroups to search.");
    // One of the two word fields is enough.
    if (m_subjectWords->text().isEmpty() && m_fromWords->text().isEmpty())
        return Refuse(m_fromWords, "You must enter Subject: or From: keywords to find");
    if (!CFormPage::OnKillActive()) // description, words and their choices
        return false;

    // If PrepareHistoryFiles fails below, the name, server and groups written here stay in the
    // definition while the page is refused.
    CNNTPNewsSearchDef& def = m_context.def;
    def.name = name;
    // The field then shows the name as NameFromField returned it.
    m_name->setText(Q(name));
    def.server = server;
    // The same names keep their entries and so the last article searched in each.
    def.groups.TakeGroupNames(m_selectedGroups);
    std::string error;
    if (!PrepareHistoryFiles(m_context.set, m_creating, HistoryKind::NewsServer, m_context.def, &error))
        return Refuse(m_name, "Unable to create the history files of this search: " + error);
    return true;
}
