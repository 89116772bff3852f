/*
 * Checks how TSettingsFile reads and writes a GBK ini file: defaults, number forms, lookup that
 * ignores letter case, and writes that change one line and keep the others byte for byte. Most
 * tests put raw bytes into a Config.ini in a temporary folder, act through a settings object and
 * compare the raw file again. The last test does its writes in a child process that may change the
 * file but not create others beside it.
 */
#include "app/SettingsFile.h"
#include "ComponentPack/ZoCodePage.h"
#include "LockedFolder.h"
#include "tests/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString Options = QStringLiteral("Options");

class SettingsFileTest : public ::testing::Test {
protected:
    // Nothing exists at this path until Write or a settings object creates it, so a test can start
    // from a missing file.
    QString Path() const { return FDir.filePath(QStringLiteral("Config.ini")); }
    // The file is closed when this returns, so the bytes are on disk before a settings object
    // looks. A failed ASSERT here leaves only this helper; the calling test goes on.
    void Write(const QByteArray& bytes) {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A file that cannot be opened reads as empty, so it fails a comparison with expected content
    // instead of stopping the test.
    QByteArray Read() const {
        QFile file(Path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir FDir;
};

// Expected counts only where Ok is true; the 0 in the refused rows is a filler.
struct IntegerCase {
    const char* Value;
    bool Ok;
    int Expected;
};

class IntegerRule : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerRule, ReadsAsTheProfileRoutinesDo) {
    const IntegerCase c = GetParam();
    // No case expects this value, so a parse that reports success without storing a result is
    // noticed.
    int value = -12345;
    EXPECT_EQ(TSettingsFile::ParseInteger(QString::fromUtf8(c.Value), value), c.Ok) << c.Value;
    if (c.Ok) {
        EXPECT_EQ(value, c.Expected) << c.Value;
    }
}

// Hex may fill all 32 bits and is then taken as signed: 0xFFFFFFFF gives -1, while 0x100000000
// needs a 33rd bit and is refused. Decimal has to fit a signed int, so 2147483648 is refused. The
// lowest int is written as -2147483647 - 1 because 2147483648 by itself is no int literal. Blanks
// around a number are ignored, but anything left over after the digits, or full-width digits,
// refuses the whole value.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerRule,
    ::testing::Values(IntegerCase{"5", true, 5}, IntegerCase{" 42 ", true, 42},
                      IntegerCase{"-7", true, -7}, IntegerCase{"+3", true, 3},
                      IntegerCase{"0x10", true, 16}, IntegerCase{"0X1f", true, 31},
                      IntegerCase{"$ff", true, 255}, IntegerCase{"0xFFFFFFFF", true, -1},
                      IntegerCase{"2147483647", true, 2147483647},
                      IntegerCase{"-2147483648", true, -2147483647 - 1},
                      IntegerCase{"2147483648", false, 0}, IntegerCase{"0x100000000", false, 0},
                      IntegerCase{"", false, 0}, IntegerCase{"abc", false, 0},
                      IntegerCase{"12abc", false, 0}, IntegerCase{"1.5", false, 0},
                      IntegerCase{"0x", false, 0}, IntegerCase{"0xG1", false, 0},
                      IntegerCase{"-", false, 0}, IntegerCase{"１２", false, 0}));

TEST_F(SettingsFileTest, MissingFileAndKeysGiveTheDefaults) {
    // Creating the object for a missing file is no error; each read below falls back to the
    // default it is given.
    const TSettingsFile ini(Path());
    EXPECT_EQ(ini.ReadString(Options, QStringLiteral("AgeFrom"), QStringLiteral("0")),
              QStringLiteral("0"));
    EXPECT_EQ(ini.ReadInteger(Options, QStringLiteral("Sex"), 2), 2);
    EXPECT_TRUE(ini.ReadBool(Options, QStringLiteral("Sleep"), true));
    EXPECT_FALSE(ini.ReadBool(Options, QStringLiteral("Sleep"), false));
    EXPECT_FALSE(ini.ValueExists(Options, QStringLiteral("Sleep")));
}

TEST_F(SettingsFileTest, ReadsBooleansIntegersAndStringsByTheProfileRules) {
    // Blanks around the key and the equals sign do not count, so " sleep = 7" is found as Sleep.
    // The same key also stands in [other], and a commented-out Nick follows the real one.
    // AllCity=0x0 is a hex zero and so false.
    Write("[other]\r\nSleep=1\r\n[options]\r\n sleep = 7\r\nWriteDb3=0\r\nNSNode=x\r\n"
          "AllCity=0x0\r\nPage= 0x1F \r\nSex=abc\r\nNick=  a b  \r\nCity=\r\n;Nick=comment\r\n");
    const TSettingsFile ini(Path());
    // Section and key names ignore letter case; any non-zero number is true.
    EXPECT_TRUE(ini.ReadBool(Options, QStringLiteral("Sleep"), false));
    EXPECT_FALSE(ini.ReadBool(Options, QStringLiteral("WriteDb3"), true));
    EXPECT_TRUE(ini.ReadBool(Options, QStringLiteral("NSNode"), true)); // not a number: default
    EXPECT_FALSE(ini.ReadBool(Options, QStringLiteral("AllCity"), true));
    // The trailing blank of this value does no harm to a number: " 0x1F " is 31.
    EXPECT_EQ(ini.ReadInteger(Options, QStringLiteral("Page"), 0), 31);
    EXPECT_EQ(ini.ReadInteger(Options, QStringLiteral("Sex"), 2), 2);
    // Leading blanks go, trailing blanks stay.
    EXPECT_EQ(ini.ReadString(Options, QStringLiteral("Nick"), QString()), QStringLiteral("a b  "));
    // Present but empty is empty, not the default.
    EXPECT_EQ(ini.ReadString(Options, QStringLiteral("City"), QStringLiteral("x")), QString());
}

TEST_F(SettingsFileTest, ANewFileIsGbkWithTheSectionAndOneLinePerKey) {
    TSettingsFile ini(Path());
    ini.WriteString(Options, QStringLiteral("Province"), QStringLiteral("黑龙江省 "));
    ini.WriteBool(Options, QStringLiteral("Sleep"), true);
    ini.WriteInteger(Options, QStringLiteral("Page"), 42);
    // The first write creates the section header and later keys follow in the order they were
    // written. The blank at the end of the province has to survive both writing and reading.
    EXPECT_EQ(Read(), QByteArray("[Options]\r\nProvince=") +
                          Zo::ToGbk(QStringLiteral("黑龙江省 ")) + "\r\nSleep=1\r\nPage=42\r\n");
    // Every write is on disk at once: another object reads it back.
    const TSettingsFile other(Path());
    EXPECT_EQ(other.ReadString(Options, QStringLiteral("Province"), QString()),
              QStringLiteral("黑龙江省 "));
    EXPECT_TRUE(other.ReadBool(Options, QStringLiteral("Sleep"), false));
}

TEST_F(SettingsFileTest, WritingKeepsEveryOtherLineByteForByte) {
    // A stray byte that is not GBK, a comment, another section and an unknown key.
    const QByteArray before =
        QByteArray("; kept\r\n[Other]\r\nPage=9\r\n\r\n[OPTIONS]\r\npage=3\r\n") +
        "Extra=\xff\x80 " + Zo::ToGbk(QStringLiteral("保留")) + "\r\nNick=x\n[Last]\r\nz=1";
    // Page stands in [Other] too, ahead of the wanted section, so a search by key alone would
    // change the wrong line.
    Write(before);
    TSettingsFile ini(Path());
    ini.WriteInteger(Options, QStringLiteral("Page"), 5); // replaced in place, key spelling kept
    ini.WriteString(Options, QStringLiteral("City"),
                    QStringLiteral("哈尔滨市")); // added to the section
    ini.WriteString(QStringLiteral("New"), QStringLiteral("k"), QStringLiteral("v")); // new section
    // City goes in after the last line of its section, before [Last], and ends in CR LF although
    // the Nick line above keeps its bare LF. The old last line, z=1, had no line end and gets one,
    // or [New] would run on behind it.
    const QByteArray expected =
        QByteArray("; kept\r\n[Other]\r\nPage=9\r\n\r\n[OPTIONS]\r\npage=5\r\n") +
        "Extra=\xff\x80 " + Zo::ToGbk(QStringLiteral("保留")) +
        "\r\nNick=x\nCity=" + Zo::ToGbk(QStringLiteral("哈尔滨市")) +
        "\r\n[Last]\r\nz=1\r\n[New]\r\nk=v\r\n";
    EXPECT_EQ(Read(), expected);
}

TEST_F(SettingsFileTest, ALineBreakInAValueCannotStartAnotherKey) {
    TSettingsFile ini(Path());
    ini.WriteString(Options, QStringLiteral("Nick"), QStringLiteral("a\r\nPage=0"));
    // CR and LF each become one blank, hence the two blanks between "a" and "Page".
    EXPECT_EQ(Read(), QByteArray("[Options]\r\nNick=a  Page=0\r\n"));
    EXPECT_FALSE(ini.ValueExists(Options, QStringLiteral("Page")));
}

TEST_F(SettingsFileTest, AnUnwritableFileIsNotReported) {
    // The parent folder does not exist, so the file cannot be created. The failed write is silent,
    // and the read after it gives the default: the value true is not remembered by the object
    // either.
    TSettingsFile ini(FDir.filePath(QStringLiteral("missing/Config.ini")));
    EXPECT_NO_THROW(ini.WriteBool(Options, QStringLiteral("Sleep"), true));
    EXPECT_FALSE(ini.ReadBool(Options, QStringLiteral("Sleep"), false));
}

// A program folder the user may not create files in, with a Config.ini made writable.
TEST(SettingsFileInALockedFolder, WritesTheFileInPlace) {
    const TLockedFolder folder(QStringLiteral("Config.ini"),
                               "[Options]\r\nSleep=0\r\nNick=a longer old value\r\n");
    // The probe shows whether the child is really kept from creating files here. Without that, a
    // pass would say nothing about writing in place, so a missing ability to drop privileges skips
    // the test and any other result fails it.
    const TChildOutcome probe = folder.Probe();
    if (probe == TChildOutcome::CannotDropPrivileges)
        GTEST_SKIP() << "cannot run a child without root's privileges";
    ASSERT_EQ(probe, TChildOutcome::Succeeded) << "the folder is not locked for the child";

    const QString path = folder.FilePath();
    // The child hands back only an outcome, so the checks on the file are made by the parent
    // afterwards.
    const TChildOutcome written = RunInChild(
        [&] {
            TSettingsFile ini(path);
            ini.WriteBool(Options, QStringLiteral("Sleep"), true);
            ini.WriteString(Options, QStringLiteral("Nick"), QStringLiteral("b"));
            ini.WriteInteger(Options, QStringLiteral("Page"), 7);
            return true;
        },
        true);
    ASSERT_EQ(written, TChildOutcome::Succeeded);
    // The new content is shorter than the old, so writing in place also has to cut the file;
    // otherwise the end of the old Nick value would remain.
    EXPECT_EQ(folder.Content(), QByteArray("[Options]\r\nSleep=1\r\nNick=b\r\nPage=7\r\n"));
}

} // namespace
