#include "app/QtFilePicker.h"

#include "support/AwaitTask.h"

#include <gtest/gtest.h>

// Qt's file dialog is a widget: in a program without a widget application the
// picker reports a failure (which the add-rule dialog shows with its code)
// instead of opening anything or pretending the user cancelled.
TEST(QtFilePicker, WithoutAWidgetApplicationEveryPickFailsWithACode)
{
    QtFilePicker picker;
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder);
        const FilePickResult picked = TestSupport::Await(folder ? picker.PickFolderAsync() : picker.PickExecutablesAsync());
        EXPECT_TRUE(picked.Failed());
        EXPECT_TRUE(picked.Paths.isEmpty());
    }
}
