#include "app/QtFilePicker.h"

#include "support/AwaitTask.h"

#include <gtest/gtest.h>

// Qt's file dialog is a widget: in a program without a widget application the
// picker reports a failure (which the add-rule dialog shows with its code)
// instead of opening anything or pretending the user cancelled.
TEST(QtFilePicker, WithoutAWidgetApplicationEveryPickFailsWithACode)
{
    QtFilePicker picker;
    for (const int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        const FilePickResult picked
            = TestSupport::Await(kind == 0       ? picker.PickExecutablesAsync()
                                     : kind == 1 ? picker.PickFolderAsync()
                                                 : picker.PickFileAsync(QStringLiteral("YAML"), {QStringLiteral("YAML (*.yaml)")}));
        EXPECT_TRUE(picked.Failed());
        EXPECT_TRUE(picked.Paths.isEmpty());
    }
}
