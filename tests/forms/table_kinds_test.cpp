// A table name that leads to no regular file, at start-up.
#include <QTest>
#include <sys/stat.h>

#include "forms/Unit1.h"
#include "tests/forms/window_set_fixture.h"
#include "toolkit/string_grid.h"

namespace {

// A pipe in the catalogue's place would keep the start-up waiting on its open for ever.
TEST_F(WindowSetTest, CatalogueThatIsAPipeIsReportedAndTheWindowStillOpens)
{
    ASSERT_EQ(mkfifo(dir.file("KACZCH.DBF").c_str(), 0644), 0);
    startProgram();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], QString::fromStdString("Файл " + dir.file("KACZCH.DBF") +
                                                  " не является таблицей dBase: это именованный "
                                                  "канал, а таблица бывает только обычным файлом."));
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(Form1->StringGrid1->rowCount(), 1);
}

}  // namespace
