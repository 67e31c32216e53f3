/*
 * Tests how topic keys map to help page names, and that the help window, once it is registered as
 * the help service, shows a topic's page or the index.
 */
#include "ui/UiTestSupport.h"

#include "ui/frame/HelpWindow.h"

#include <gtest/gtest.h>

namespace {

TEST(Help, PageNameOfTopicKey)
{
    // The rows expect lowercase names with runs of spaces and punctuation turned into single
    // hyphens, trimmed at the ends, and "index" when nothing is left.
    struct
    {
        const char* key;
        const char* page;
    } rows[] = {{"General Preferences", "general-preferences"},
                {"Main Window", "main-window"},
                {"  Proxy/Setup!! ", "proxy-setup"},
                {"../../etc/passwd", "etc-passwd"},
                {"", "index"},
                {"***", "index"}};
    for (auto r : rows)
        EXPECT_EQ(qs::HelpPageName(r.key), r.page) << r.key;
}

TEST(Help, WindowShowsTopicOrIndexWithNote)
{
    EnsureApp();
    CHelpWindow window;
    // ShowHelp reaches the window only through this registration. It is undone at the end so that
    // no destroyed window stays registered.
    qs::SetHelpService(&window);
    qs::ShowHelp("Main Window");
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.PageText().contains("Tab moves the keyboard focus"));
    // A topic with no page falls back to the index, with a note that names the topic.
    qs::ShowHelp("Mail and News Setup");
    EXPECT_TRUE(window.PageText().contains("Quillsweep Help"));
    EXPECT_TRUE(window.PageText().contains("No help page exists for \"Mail and News Setup\" yet."));
    qs::SetHelpService(nullptr);
}

} // namespace
