// When the window must be on screen: the tray stands in for it, nothing else does.

#include "app/resident_window.h"

#include <gtest/gtest.h>

namespace veltrix {
namespace {

TEST(ResidentWindow, OnlyTheTrayStandsInForTheWindow)
{
    struct Row {
        const char *name;
        ShellPage page;
        bool trayShown;
        bool needed;
    };
    for (const Row &row : std::initializer_list<Row>{
             {"loading, the session is being checked", ShellPage::loading, false, false},
             {"nobody signed in", ShellPage::signIn, false, true},
             {"signed in, syncing in the tray", ShellPage::home, true, false},
             {"signed in, a desktop without a tray (Xvfb)", ShellPage::home, false, true},
             {"signed in, may not connect Tally: no tray", ShellPage::home, false, true},
         }) {
        EXPECT_EQ(windowNeeded(row.page, row.trayShown), row.needed) << row.name;
    }
}

} // namespace
} // namespace veltrix
