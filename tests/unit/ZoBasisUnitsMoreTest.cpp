/*
 * Pins down small helpers for text, time and folders, mostly through tables of input and expected
 * output. The text and time tests need no set-up and share nothing. The folder tests depend on
 * environment variables, so a fixture points these into a temporary home before each test and puts
 * the old values back afterwards.
 */
#include "ComponentPack/ZoBasisUnits.h"
#include "tests/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

struct FieldCase {
    const char* text;
    const char* delimiter;
    int index;
    const char* expected;
};

TEST(SplitField, CountsFieldsFromOne) {
    // An index outside the fields gives empty text, not an error, so the result cannot tell a
    // missing field ("a,b,c", 4) from an empty one ("a,b,", 3). An empty delimiter gives nothing
    // even for field 1. Delimiters are matched from the left: "a|||b" is cut after its second "|",
    // and the third stays with "b".
    const FieldCase cases[] = {
        {"a,b,c", ",", 1, "a"},   {"a,b,c", ",", 2, "b"},
        {"a,b,c", ",", 3, "c"},   {"a,b,c", ",", 4, ""},
        {"a,b,c", ",", 0, ""},    {"a,b,c", ",", -1, ""},
        {"a,b,c", "", 1, ""},     {"abc", ",", 1, "abc"},
        {"abc", ",", 2, ""},      {"", ",", 1, ""},
        {"a,,b", ",", 2, ""},     {"a,,b", ",", 3, "b"},
        {"a,b,", ",", 3, ""},     {"a||b||c", "||", 3, "c"},
        {"a|||b", "||", 2, "|b"}, {"北京,上海", ",", 2, "上海"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitField(U(c.text), U(c.delimiter), c.index), U(c.expected))
            << c.text << " [" << c.delimiter << "] " << c.index;
}

struct DecodeCase {
    const char* text;
    const char* expected;
};

TEST(PercentDecode, TurnsHexPiecesIntoUtf8Text) {
    // Each piece between cuts is read as one hexadecimal number and gives one byte; only the
    // joined bytes are decoded as UTF-8. That is why three pieces make one Chinese character, and
    // why 0x141 ends as 0x41, "A".
    const DecodeCase cases[] = {
        {"%E4%B8%AD", "中"},
        {"", ""},
        {"%61%62%63", "abc"},
        {"%e4%b8%ad", "中"},                    // lower-case hex
        {"%41\r\n%42\n%43", "ABC"},             // line breaks cut like "%"
        {"%%41%", "A"},                         // empty pieces are dropped
        {"41%42", "AB"},                        // the first piece needs no "%"
        {"%141", "A"},                          // only the low byte counts
        {"%FFFFFF41", "A"},                     // eight digits are still a number
        {"%FF", "\xEF\xBF\xBD"},                // not UTF-8: replacement character
        {"%E4%B8", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // one per byte of a cut sequence
    };
    for (const auto& c : cases)
        EXPECT_EQ(PercentDecode(U(c.text)), U(c.expected)) << c.text;
}

TEST(PercentDecode, ReversesPercentEncode) {
    // A "%" in the text survives because it is itself encoded, as "%25", and so does a line break,
    // which would otherwise be taken for a cut.
    for (const char* text : {"黑龙江省 ", "a b\r\n\"c\"%", "😀 €"})
        EXPECT_EQ(PercentDecode(PercentEncode(U(text))), U(text)) << text;
}

TEST(PercentDecode, RejectsPiecesThatAreNotHex) {
    // Spaces, tabs, signs and quotes are not skipped within a piece. Nine digits are one too many,
    // and "hello" fails because the text before the first "%" is a piece as well.
    for (const char* text : {"%4 1", "%41%4'", "%G1", "%-1", "%123456789", "hello", "%4\t1"}) {
        try {
            PercentDecode(U(text));
            // Records the failure and goes on, so that one accepted piece does not hide the
            // others.
            ADD_FAILURE() << "no error for " << text;
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find("is not a valid hexadecimal"), std::string::npos)
                << e.what();
        }
    }
}

TEST(PercentDecode, NamesTheBadPiece) {
    try {
        PercentDecode(U("%41%4 1"));
        FAIL() << "no error";
    } catch (const std::invalid_argument& e) {
        // The piece is quoted as it was cut, without its "%", and the good piece before it is not
        // named.
        EXPECT_STREQ(e.what(), "'4 1' is not a valid hexadecimal byte");
    }
}

struct SecondsCase {
    int32_t seconds;
    const char* format;
    const char* expected;
};

TEST(FormatSeconds, PadsMinutesAndSecondsToTwoDigits) {
    // The first "%s" takes the minutes, the second the seconds; further ones stay as they are, and
    // "%%" gives one "%". Minutes are not carried into hours: 6000 / 60 = 100. Division rounds
    // towards zero, so -65 gives -1 and -5, and the sign counts towards the two places, hence "-5"
    // and not "-05".
    const SecondsCase cases[] = {
        {125, "%s:%s", "02:05"},
        {7, "%s:%s", "00:07"},
        {6000, "%s:%s", "100:00"},
        {0, "%s:%s", "00:00"},
        {59, "%s:%s", "00:59"},
        {60, "%s:%s", "01:00"},
        {-5, "%s:%s", "00:-5"},
        {-65, "%s:%s", "-1:-5"},
        {-600, "%s:%s", "-10:00"},
        {125, "%s分%s秒", "02分05秒"},
        {125, "%s", "02"},
        {125, "%s:%s:%s", "02:05:%s"},
        {125, "100%%: %s:%s", "100%: 02:05"},
        {125, "no place", "no place"},
        {125, "%s:%s%", "02:05%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSeconds(c.seconds, U(c.format)), U(c.expected))
            << c.seconds << " " << c.format;
}

#ifndef Q_OS_WIN
TEST(LogicalDrives, IsTheRootOnUnix) {
    EXPECT_EQ(LogicalDrives(), QStringList({U("/")}));
}
#endif

TEST(EnvPath, AppendsTheSuffixToTheValue) {
    // A name that only this test uses, so setting and removing it disturbs nothing else in the
    // process.
    const QByteArray name = "QUILLON_ENVPATH_TEST";
    qputenv(name, "/some/dir");
    EXPECT_EQ(EnvPath(U(name), U("/")), U("/some/dir/"));
    const QByteArray longValue(400, 'x'); // no length limit of our own
    qputenv(name, longValue);
    EXPECT_EQ(EnvPath(U(name), U("")), U(longValue));
    qunsetenv(name);
    // An unset variable counts as empty text, so the suffix comes back alone.
    EXPECT_EQ(EnvPath(U(name), U("/")), U("/"));
}

#ifndef Q_OS_WIN
// Points HOME and the XDG folders into a temporary folder for the test's lifetime.
class UserFolders : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before any variable is touched: without a temporary folder the real home must not
        // be replaced.
        ASSERT_TRUE(home_.isValid());
        for (const char* name : kNames) {
            // Value and presence are kept apart, because a variable set to empty text and one not
            // set both read as empty here but are restored in different ways.
            saved_.push_back(qgetenv(name));
            wasSet_.push_back(qEnvironmentVariableIsSet(name));
        }
        qputenv("HOME", home_.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home_.path() + U("/config")).toUtf8());
        qputenv("XDG_DATA_HOME", (home_.path() + U("/data")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home_.path() + U("/cache")).toUtf8());
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (wasSet_[i])
                qputenv(kNames[i], saved_[i]);
            else
                qunsetenv(kNames[i]);
        }
    }
    QString Home(const char* rest) const { return home_.path() + U(rest); }

    // The position in this list ties together saved_ and wasSet_. A variable that SetUp changes
    // has to be listed here, or its old value would not come back after the test.
    static constexpr const char* kNames[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                             "XDG_CACHE_HOME"};
    // Lives as long as the fixture object, so the folder is still there in TearDown and is removed
    // after it.
    QTemporaryDir home_;
    std::vector<QByteArray> saved_;
    std::vector<bool> wasSet_;
};

struct FolderCase {
    TZoSpecialFolder folder;
    const char* underHome;
};

TEST_F(UserFolders, MapsToXdgFoldersAndCreatesThem) {
    // Both desktop values lead to the same folder. Autostart follows the config variable,
    // applications and favourites the data variable, and the others lie directly under the home or
    // cache folder.
    const FolderCase cases[] = {
        {TZoSpecialFolder::Desktop, "/Desktop"},
        {TZoSpecialFolder::DesktopDirectory, "/Desktop"},
        {TZoSpecialFolder::Personal, "/Documents"},
        {TZoSpecialFolder::Startup, "/config/autostart"},
        {TZoSpecialFolder::Programs, "/data/applications"},
        {TZoSpecialFolder::AppData, "/data"},
        {TZoSpecialFolder::Favorites, "/data/Favorites"},
        {TZoSpecialFolder::Templates, "/Templates"},
        {TZoSpecialFolder::InternetCache, "/cache"},
    };
    for (const auto& c : cases) {
        const QString path = SpecialFolderPath(c.folder);
        EXPECT_EQ(path, Home(c.underHome));
        // The home starts out empty, so a folder found here was made by the call itself.
        EXPECT_TRUE(QFileInfo(path).isDir()) << path.toStdString();
    }
}

TEST_F(UserFolders, FollowsTheUsersOwnDesktopName) {
    // The config folder does not exist yet in the fresh home, and opening a file does not create
    // its folder.
    ASSERT_TRUE(QDir().mkpath(Home("/config")));
    QFile dirs(Home("/config/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The name is given as UTF-8 bytes, and $HOME has to be replaced by the temporary home for the
    // path below to match.
    dirs.write("XDG_DESKTOP_DIR=\"$HOME/\xE6\xA1\x8C\xE9\x9D\xA2\"\n");
    dirs.close();
    EXPECT_EQ(SpecialFolderPath(TZoSpecialFolder::Desktop), Home("/桌面"));
    EXPECT_TRUE(QFileInfo(Home("/桌面")).isDir());
}

TEST(SpecialFolderPath, SystemFoldersHaveNoTrailingSeparator) {
    EXPECT_EQ(SpecialFolderPath(TZoSpecialFolder::Fonts), U("/usr/share/fonts"));
    EXPECT_EQ(SpecialFolderPath(TZoSpecialFolder::Windows), U("/usr"));
    EXPECT_EQ(SpecialFolderPath(TZoSpecialFolder::System), U("/usr/lib"));
}
#endif

} // namespace
