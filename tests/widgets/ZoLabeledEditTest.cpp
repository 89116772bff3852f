/*
 * Exercises an edit with an attached caption label, its variant with a button inside one end, the
 * plain caption label and the glyph images for the buttons. The two fixtures place one edit on a
 * form that owns it; the edit makes its label as a sibling under the same form. The tests change
 * the edit, label or button and then read the geometry or state of the others, which checks that
 * changes are passed on. Caption sizes are measured by TextSize in the label's own font, and
 * expected positions are worked out from them. Tests that depend on visibility or focus show or
 * activate the form first.
 */
#include "ComponentPack/ZoCommon.h"
#include "ComponentPack/ZoStdCtrls.h"
#include "tests/QtPrinters.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <climits>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// The size an auto-sized label takes for a caption in its own font.
QSize TextSize(const QWidget& label, const QString& caption) {
    // No wrap flag is given, so the zero width does not limit the text and the result grows to the
    // widest line. The large height leaves room for any number of lines.
    return QFontMetrics(label.font())
        .boundingRect(QRect(0, 0, 0, INT_MAX / 2),
                      Qt::TextExpandTabs | Qt::AlignLeft | Qt::AlignTop, caption)
        .size();
}

// The edit's rectangle and the expected top-left corner of the label share one coordinate system,
// that of the common parent.
struct PlacementCase {
    TLabelPosition Position;
    QRect Edit;
    QSize Label;
    int Spacing;
    QPoint Expected;
};

TEST(LabelPlacement, CornerBesideTheEdit) {
    // Left: x = 40 - 31 - 3 = 6 and y = 58 + (21 - 13) / 2 = 62. Right: x = 40 + 326 + 3 = 369.
    // Above: y = 100 - 13 - 3 = 84. Below: y = 100 + 21 + 3 = 124. The last case gives 0 - 13 - 3
    // = -16, so a label may leave the parent's area and is not clamped.
    const PlacementCase cases[] = {
        // Edit_Nick with its 31 x 13 caption label (Tahoma 8 pt).
        {lpLeft, {40, 58, 326, 21}, {31, 13}, 3, {6, 62}},
        {lpAbove, {40, 100, 326, 21}, {31, 13}, 3, {40, 84}},
        {lpBelow, {40, 100, 326, 21}, {31, 13}, 3, {40, 124}},
        {lpRight, {40, 58, 326, 21}, {31, 13}, 3, {369, 62}},
        // A label taller than the edit: (13 - 20) / 2 rounds toward zero to -3.
        {lpLeft, {40, 58, 326, 13}, {31, 20}, 3, {6, 55}},
        {lpRight, {40, 58, 326, 13}, {31, 20}, 0, {366, 55}},
        {lpAbove, {0, 0, 10, 10}, {5, 13}, 3, {0, -16}},
    };
    for (const PlacementCase& c : cases) {
        EXPECT_EQ(ZoLabelPlacement(c.Position, c.Edit, c.Label, c.Spacing), c.Expected)
            << c.Position << " at " << c.Edit.top();
    }
}

class LabeledEditTest : public ::testing::Test {
protected:
    // The form is the parent and deletes the edit with itself. A test may still delete the edit
    // earlier, since a QObject takes itself off its parent's list when it dies.
    LabeledEditTest() {
        Form.resize(400, 200);
        Edit = new TZoLabeledEdit(&Form);
        Edit->SetBounds(40, 58, 326, 21);
    }

    // Dereferences the edit's current label on each call, so it must not be used after a test has
    // deleted the label.
    TZoBoundLabel& Label() { return *Edit->EditLabel(); }

    QWidget Form;
    TZoLabeledEdit* Edit;
};

TEST_F(LabeledEditTest, NameFieldWithTheFixedTahomaLabelSize) {
    Label().SetCaption(u"名称: "_s);
    // Auto-size goes off before the fixed size is set, so the caption no longer decides the size.
    // Each later size change must also move the label, which ends where the first placement case
    // puts it.
    Label().SetAutoSize(false);
    Label().SetWidth(31);
    Label().SetHeight(13);
    EXPECT_EQ(Label().pos(), QPoint(6, 62));
    EXPECT_EQ(Label().size(), QSize(31, 13));
}

TEST_F(LabeledEditTest, AutoSizedCaptionSitsFlushLeftOfTheEdit) {
    const QString captions[] = {u"名称: "_s, u"a much longer caption: "_s, u"x"_s};
    for (const QString& caption : captions) {
        Label().SetCaption(caption);
        const QSize size = TextSize(Label(), caption);
        EXPECT_EQ(Label().size(), size) << caption.toStdString();
        EXPECT_EQ(Label().pos(), QPoint(40 - size.width() - 3, 58 + (21 - size.height()) / 2));
        // right() is the last pixel inside the label, so 1 leads to the first pixel after it and 3
        // is the default spacing.
        EXPECT_EQ(Label().geometry().right() + 1 + 3, Edit->x());
    }
}

TEST_F(LabeledEditTest, LabelFollowsBoundsPositionAndSpacing) {
    // Qt holds back move and resize events for a widget that is not visible, so the form is shown
    // to let the plain setGeometry() below take effect on the label at once.
    Form.show();
    Label().SetCaption(u"名称: "_s);
    const QSize size = Label().size();

    Edit->setGeometry(50, 100, 200, 25); // a plain move and resize of a shown edit
    EXPECT_EQ(Label().pos(), QPoint(50 - size.width() - 3, 100 + (25 - size.height()) / 2));

    Edit->SetLabelPosition(lpAbove);
    EXPECT_EQ(Label().pos(), QPoint(50, 100 - size.height() - 3));
    Edit->SetLabelSpacing(7);
    EXPECT_EQ(Label().pos(), QPoint(50, 100 - size.height() - 7));
    Edit->SetLabelPosition(lpBelow);
    // 100 + 25 + 7 = 132, with the spacing of 7 still in force. On the right, x is 50 + 200 + 7 =
    // 257.
    EXPECT_EQ(Label().pos(), QPoint(50, 132));
    Edit->SetLabelPosition(lpRight);
    EXPECT_EQ(Label().pos(), QPoint(257, 100 + (25 - size.height()) / 2));
    EXPECT_EQ(Label().size(), size); // the label keeps its size
}

TEST_F(LabeledEditTest, LabelIsASiblingMadeByTheEdit) {
    EXPECT_EQ(Label().parentWidget(), &Form);
    EXPECT_EQ(Label().objectName(), u"zoLabel"_s);
    EXPECT_EQ(Label().About(), u"关于."_s);
    EXPECT_EQ(Label().Layout(), tlCenter);
    EXPECT_TRUE(Label().AutoSize());
    EXPECT_FALSE(Label().WordWrap());
    EXPECT_EQ(Edit->LabelPosition(), lpLeft);
    EXPECT_EQ(Edit->LabelSpacing(), 3);
    EXPECT_EQ(Edit->BorderColor(), 13553358);
    EXPECT_EQ(Edit->About(), u"关于."_s);

    // An edit without a parent still makes a label, which then has no parent either and is freed
    // by the edit.
    const TZoLabeledEdit fresh;
    EXPECT_EQ(fresh.size(), QSize(121, 21));
    EXPECT_EQ(fresh.EditLabel()->height(), 18);
    EXPECT_EQ(fresh.EditLabel()->parentWidget(), nullptr);
}

TEST_F(LabeledEditTest, LabelFollowsVisibilityEnabledStateAndDirection) {
    Form.show();
    // isVisible() is true only when all ancestors are shown too. Without this check, the hidden
    // state tested next could pass for the wrong reason.
    ASSERT_TRUE(Label().isVisible());
    Edit->hide();
    EXPECT_FALSE(Label().isVisible());
    Edit->show();
    EXPECT_TRUE(Label().isVisible());
    Edit->setEnabled(false);
    EXPECT_FALSE(Label().isEnabled());
    Edit->setEnabled(true);
    EXPECT_TRUE(Label().isEnabled());
    Edit->setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(Label().layoutDirection(), Qt::RightToLeft);
}

TEST_F(LabeledEditTest, ParentChangeTakesTheLabelAlong) {
    QWidget other;
    other.show();
    // QWidget::setParent() hides the widget it moves, even under a parent already shown, so the
    // label has to be made visible again. The edit now belongs to other and dies with it at the
    // end of the test, which leaves the fixture's pointer dangling but unused.
    Edit->setParent(&other);
    EXPECT_EQ(Label().parentWidget(), &other);
    EXPECT_TRUE(Label().isVisible());
}

TEST_F(LabeledEditTest, LabelDestroyedElsewhereIsForgotten) {
    delete Edit->EditLabel();
    EXPECT_EQ(Edit->EditLabel(), nullptr);
    // Without a label a new position is not taken over, so lpLeft stays. SetBounds must also cope
    // with the missing label, and SetupInternalLabel then makes a new one.
    Edit->SetLabelPosition(lpAbove);
    EXPECT_EQ(Edit->LabelPosition(), lpLeft);
    Edit->SetBounds(1, 2, 3, 4);
    Edit->SetupInternalLabel();
    ASSERT_NE(Edit->EditLabel(), nullptr);
}

TEST_F(LabeledEditTest, EditFreesItsLabel) {
    // QPointer turns null when its object is destroyed, so it can tell that the label went with
    // the edit.
    const QPointer<TZoBoundLabel> label = Edit->EditLabel();
    delete Edit;
    EXPECT_TRUE(label.isNull());
}

TEST_F(LabeledEditTest, FlatBorderInBorderColour) {
    Edit->SetBorderColor(0x0000FF); // red in the platform's colour layout
    const QImage image = Edit->grab().toImage();
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(255, 0, 0));
    // (325, 20) is the last pixel of the 326 by 21 edit. The border is one pixel wide, so (1, 1)
    // already shows the base colour.
    EXPECT_EQ(QColor(image.pixel(325, 20)), QColor(255, 0, 0));
    EXPECT_EQ(QColor(image.pixel(1, 1)), Edit->palette().color(QPalette::Base));
    EXPECT_EQ(TZoCustomEdit::ToQColor(13553358), QColor(0xCE, 0xCE, 0xCE));
    // The lowest byte is red and the highest is blue: 0x123456 gives red 0x56, green 0x34 and blue
    // 0x12. 13553358 is 0xCECECE, which reads the same either way.
    EXPECT_EQ(TZoCustomEdit::ToQColor(0x123456), QColor(0x56, 0x34, 0x12));
}

TEST(CustomLabel, PictureWidensTheLabelAndClearDropsIt) {
    QWidget form;
    TZoImageList images(16, 16);
    QPixmap picture(16, 16);
    picture.fill(Qt::blue);
    images.Add(picture);
    auto* label = new TZoCustomLabel(&form);
    EXPECT_EQ(label->height(), 20);
    label->SetCaption(u"名称: "_s);
    const QSize text = TextSize(*label, u"名称: "_s);
    EXPECT_EQ(label->size(), text);

    label->SetImages(&images); // ImageIndex is 0: the first picture
    // 16 pixels of picture, a gap of 2 and then the text.
    EXPECT_EQ(label->size(), QSize(16 + 2 + text.width(), text.height()));

    // The argument decides whether the picture goes too: false empties only the caption, while
    // true also sets the index to -1.
    label->Clear(false);
    EXPECT_TRUE(label->Caption().isEmpty());
    EXPECT_EQ(label->ImageIndex(), 0);
    label->SetCaption(u"名称: "_s);
    label->Clear(true);
    EXPECT_EQ(label->ImageIndex(), -1);
    // An empty caption is measured as one space, so the label does not shrink to width zero.
    EXPECT_EQ(label->width(), TextSize(*label, u" "_s).width()); // no picture, empty caption
}

TEST(CustomLabel, RightJustifiedLabelKeepsItsRightEdge) {
    QWidget form;
    auto* label = new TZoCustomLabel(&form);
    // The alignment is set before the captions, because it decides which edge stays put when
    // auto-size changes the width.
    label->SetAlignment(taRightJustify);
    label->SetCaption(u"ab"_s);
    label->move(100, 10);
    const int right = label->geometry().right();
    label->SetCaption(u"a longer caption"_s);
    EXPECT_EQ(label->geometry().right(), right);
    EXPECT_GT(label->width(), TextSize(*label, u"ab"_s).width());
}

TEST(CustomLabel, PaintsTheCaptionCentredAndRemembersWhere) {
    QWidget form;
    auto* label = new TZoCustomLabel(&form);
    label->SetCaption(u"名称: "_s);
    label->SetAutoSize(false);
    label->resize(80, 30);
    // grab() makes the label paint itself, and painting is what records TextRect. After the layout
    // changes, a second grab is needed before the new place can be read. For a text 13 high in 30
    // rows, the top is (30 - 13) / 2 = 8 centred and 30 - 13 = 17 at the bottom.
    label->grab();
    const int textHeight = TextSize(*label, u"名称: "_s).height();
    EXPECT_EQ(label->TextRect().top(), (30 - textHeight) / 2);
    label->SetLayout(tlBottom);
    label->grab();
    EXPECT_EQ(label->TextRect().top(), 30 - textHeight);
}

// Edit_DataFile of the options dialog.
class ButtonEditTest : public ::testing::Test {
protected:
    ButtonEditTest() {
        Form.resize(363, 68);
        Edit = new TZoLabBtnEdit(&Form);
        Edit->SetBounds(64, 8, 289, 19);
        Edit->EditLabel()->SetCaption(u"DB3路径: "_s);
        Form.show();
    }

    // The button's rectangle in the edit's client area.
    QRect ButtonClientRect() const {
        // The button's geometry is relative to the edit's outer corner, so taking off the client
        // origin, (2, 2) in the 3D look, removes the frame.
        return Edit->Button()->geometry().translated(-Edit->ClientOrigin());
    }

    QWidget Form;
    TZoLabBtnEdit* Edit;
};

TEST_F(ButtonEditTest, ButtonSitsInsideTheRightEnd) {
    // The 2-pixel frame leaves a client width of 289 - 4 = 285, so the 17-wide button starts at
    // 268. QRect built from two points includes both, hence 284 and 15 for a 17 by 16 button. The
    // right margin is 17 + 2 = 19, and the text margins add 2 on either side.
    EXPECT_EQ(Edit->ClientOrigin(), QPoint(2, 2));
    EXPECT_EQ(ButtonClientRect(), QRect(QPoint(268, 0), QPoint(284, 15))); // (268,0)-(285,16)
    EXPECT_EQ(Edit->EditMargins(), QMargins(0, 0, 19, 0));
    EXPECT_EQ(Edit->textMargins(), QMargins(2, 0, 21, 0));
    EXPECT_TRUE(Edit->Button()->isVisible());
    const QSize label = TextSize(*Edit->EditLabel(), u"DB3路径: "_s);
    EXPECT_EQ(Edit->EditLabel()->pos(),
              QPoint(64 - label.width() - 3, 8 + (19 - label.height()) / 2));
}

TEST_F(ButtonEditTest, HiddenButtonGetsWidthZeroAndItsWidthBack) {
    Edit->RightButton().SetVisible(false);
    EXPECT_FALSE(Edit->RightButton().Visible());
    EXPECT_EQ(Edit->Button()->width(), 0);
    EXPECT_EQ(Edit->EditMargins().right(), 2);

    // A resize while the button is hidden must not give it back its width. ButtonWidth() still
    // reports 17, the value restored when it is shown again.
    Edit->setGeometry(64, 8, 250, 19);
    EXPECT_EQ(Edit->Button()->width(), 0);
    EXPECT_EQ(Edit->EditMargins().right(), 2);
    EXPECT_EQ(Edit->RightButton().ButtonWidth(), 17);

    Edit->RightButton().SetVisible(true);
    // 250 - 17 - 4 = 229: the new width less the button and both 2-pixel frame sides.
    EXPECT_EQ(ButtonClientRect(), QRect(250 - 17 - 4, 0, 17, 16));
    EXPECT_EQ(Edit->EditMargins().right(), 19);
}

TEST_F(ButtonEditTest, FlatLookAndRightToLeftPlaceTheButtonElsewhere) {
    Edit->SetCtl3D(false);
    EXPECT_EQ(Edit->ClientOrigin(), QPoint(1, 1));
    // The flat look has a 1-pixel origin, and the button keeps one more pixel from the client's
    // edge: x = 289 - 17 - 1 = 271, y = 1.
    EXPECT_EQ(ButtonClientRect(), QRect(289 - 17 - 1, 1, 17, 16));

    Edit->SetCtl3D(true);
    Edit->setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(ButtonClientRect(), QRect(0, 0, 17, 16));
    // Right-to-left puts the button at the left end, so the 19-pixel margin changes sides with it.
    EXPECT_EQ(Edit->EditMargins(), QMargins(19, 0, 0, 0));
}

TEST_F(ButtonEditTest, DefaultsAfterConstruction) {
    const TZoLabBtnEdit fresh;
    EXPECT_EQ(fresh.width(), 121);
    EXPECT_EQ(fresh.Button()->width(), 17);
    TZoRightButton& button = Edit->RightButton();
    EXPECT_EQ(button.Style(), bsDefault);
    EXPECT_EQ(button.Glyph(), ZoButtonGlyph(bsDefault));
    EXPECT_TRUE(button.Visible());
    EXPECT_TRUE(button.Enabled());
    EXPECT_TRUE(button.Hint().isEmpty());
    button.SetHint(u"选择数据库"_s);
    EXPECT_EQ(Edit->Button()->toolTip(), u"选择数据库"_s);
}

TEST_F(ButtonEditTest, LeftPressFiresOnceAndLeavesTheFocusInTheEdit) {
    // Keyboard focus goes only to a widget in the active window, so hasFocus() below depends on
    // this call.
    QApplication::setActiveWindow(&Form);
    QSignalSpy clicks(Edit, &TZoLabBtnEdit::OnRightButtonClick);

    QTest::mouseClick(Edit->Button(), Qt::LeftButton);
    ASSERT_EQ(clicks.count(), 1);
    // The signal's first argument is the edit itself, not the button that was pressed.
    EXPECT_EQ(clicks.at(0).at(0).value<QObject*>(), Edit);
    EXPECT_TRUE(Edit->hasFocus());
    EXPECT_FALSE(Edit->Button()->isDown());

    QTest::mouseClick(Edit->Button(), Qt::LeftButton); // again, with the focus already here
    EXPECT_EQ(clicks.count(), 2);

    QTest::mouseClick(Edit->Button(), Qt::RightButton);
    QTest::mouseClick(Edit->Button(), Qt::MiddleButton);
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(ButtonEditTest, NoEventWithoutTabStop) {
    QSignalSpy clicks(Edit, &TZoLabBtnEdit::OnRightButtonClick);
    // ClickFocus lacks the tab-focus bit, and without it a press on the button emits nothing.
    Edit->setFocusPolicy(Qt::ClickFocus);
    QTest::mouseClick(Edit->Button(), Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(ButtonEditTest, ReadOnlyEditIgnoresPasteAndCut) {
    QApplication::setActiveWindow(&Form);
    Edit->setFocus();
    QApplication::clipboard()->setText(u"pasted"_s);
    Edit->setText(u"path.db3"_s);
    Edit->paste();
    ASSERT_EQ(Edit->text(), u"path.db3pasted"_s); // the clipboard works here

    Edit->setText(u"path.db3"_s);
    Edit->setReadOnly(true);
    Edit->paste();
    // The slot and the keyboard shortcut are tried separately, since they reach the edit by
    // different routes and both must respect read-only.
    QTest::keyClick(Edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Edit->text(), u"path.db3"_s);
    Edit->selectAll();
    Edit->cut();
    QTest::keyClick(Edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Edit->text(), u"path.db3"_s);
    // Cutting normally copies as well as deletes. The clipboard must still hold the earlier text,
    // so the refused cut may not copy the selection either.
    EXPECT_EQ(QApplication::clipboard()->text(), u"pasted"_s);
}

TEST_F(ButtonEditTest, ButtonFollowsTheEditsEnabledState) {
    Edit->RightButton().SetEnabled(false);
    EXPECT_FALSE(Edit->RightButton().Enabled());
    Edit->setEnabled(false);
    EXPECT_FALSE(Edit->EditLabel()->isEnabled());
    // Enabling the edit enables the button as well, even though the button had been switched off
    // on its own before.
    Edit->setEnabled(true);
    EXPECT_TRUE(Edit->RightButton().Enabled());
}

TEST_F(ButtonEditTest, StylesSwapTheGlyphAndCustomTakesTheUsersGlyph) {
    TZoRightButton& button = Edit->RightButton();
    button.SetStyle(bsSearch);
    EXPECT_EQ(button.Glyph(), ZoButtonGlyph(bsSearch));
    EXPECT_FALSE(Edit->Button()->icon().isNull());
    button.SetStyle(bsDefault);
    EXPECT_EQ(button.Glyph(), ZoButtonGlyph(bsDefault));

    const QImage own = ZoButtonGlyph(bsAccept);
    button.SetGlyph(own); // ignored outside bsCustom
    EXPECT_EQ(button.Glyph(), ZoButtonGlyph(bsDefault));

    // Changing to bsCustom starts with no glyph: neither the previous style's image nor the one
    // refused above is carried over.
    button.SetStyle(bsCustom);
    EXPECT_TRUE(button.Glyph().isNull());
    EXPECT_TRUE(Edit->Button()->icon().isNull());
    button.SetGlyph(own);
    EXPECT_EQ(button.Glyph(), own);
    EXPECT_FALSE(Edit->Button()->icon().isNull());
}

TEST_F(ButtonEditTest, EditFreesItsButton) {
    const QPointer<QToolButton> button = Edit->Button();
    delete Edit;
    EXPECT_TRUE(button.isNull());
}

TEST(ButtonGlyphs, SevenStripsOfNormalAndDisabledImages) {
    std::set<QByteArray> seen;
    // The loop relies on bsCustom following directly after the built-in styles in the enumeration,
    // which makes seven passes.
    for (int style = bsDefault; style < bsCustom; ++style) {
        SCOPED_TRACE(style);
        const QImage strip = ZoButtonGlyph(static_cast<TZoButtonStyle>(style));
        // A strip holds two 10 by 10 images side by side, normal at index 0 and disabled at index
        // 1. A wrong size ends the test before pixels are read.
        ASSERT_EQ(strip.size(), QSize(20, 10));
        EXPECT_EQ(strip.format(), QImage::Format_Indexed8);
        const QImage normal = ZoGlyphImage(strip, 0);
        const QImage disabled = ZoGlyphImage(strip, 1);
        ASSERT_EQ(normal.size(), QSize(10, 10));
        EXPECT_NE(normal, disabled);
        // The background, named by the bottom-left pixel, becomes transparent; strokes
        // are dark in the normal image and grey in the disabled one, at the same places.
        EXPECT_EQ(qAlpha(normal.pixel(0, 9)), 0);
        // Counting opaque pixels keeps an entirely transparent glyph from passing the comparisons.
        int strokes = 0;
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                EXPECT_EQ(qAlpha(normal.pixel(x, y)), qAlpha(disabled.pixel(x, y)));
                if (qAlpha(normal.pixel(x, y)) == 0)
                    continue;
                ++strokes;
                EXPECT_NE(normal.pixel(x, y), disabled.pixel(x, y));
            }
        }
        EXPECT_GT(strokes, 5);
        // The set drops identical pixel data, so a final size of seven proves that no two styles
        // share a normal image.
        seen.insert(
            QByteArray(reinterpret_cast<const char*>(normal.constBits()), normal.sizeInBytes()));
        EXPECT_EQ(ZoButtonGlyph(static_cast<TZoButtonStyle>(style)), strip); // a fresh copy
    }
    EXPECT_EQ(seen.size(), 7u);
    EXPECT_TRUE(ZoButtonGlyph(bsCustom).isNull());
}

TEST(ButtonGlyphs, IconCarriesTheDisabledImage) {
    const QIcon icon = ZoGlyphIcon(ZoButtonGlyph(bsFolder));
    // A device pixel ratio of 1.0 requests the pixmap in plain 10 by 10 pixels on any screen.
    const QImage normal = icon.pixmap(QSize(10, 10), 1.0, QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(10, 10), 1.0, QIcon::Disabled).toImage();
    // The pixmap may come back in another image format, so it is converted to ARGB32 before the
    // comparison with the strip's image.
    EXPECT_EQ(normal.convertToFormat(QImage::Format_ARGB32),
              ZoGlyphImage(ZoButtonGlyph(bsFolder), 0));
    EXPECT_EQ(disabled.convertToFormat(QImage::Format_ARGB32),
              ZoGlyphImage(ZoButtonGlyph(bsFolder), 1));
    EXPECT_TRUE(ZoGlyphIcon(QImage()).isNull());
}

} // namespace
