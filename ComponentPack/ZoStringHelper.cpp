/*
 * Edits one held text through small operations that work out a new string and hand it to Keep,
 * which decides whether it replaces the held one. Cutting by bytes goes to GBK and back, using a
 * list of character starts so that the cut falls between characters. Positions count from 1 and
 * are turned into Qt's zero-based ones at the call. The appending methods skip Keep and change the
 * text directly.
 */
#include "ComponentPack/ZoStringHelper.h"

#include "ComponentPack/ZoCodePage.h"

namespace {

bool IsGbkLeadByte(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x81 && b <= 0xFE;
}

// Byte offsets where GBK characters start, plus the end offset.
QList<qsizetype> GbkBoundaries(const QByteArray& bytes) {
    QList<qsizetype> starts;
    qsizetype i = 0;
    while (i < bytes.size()) {
        starts << i;
        // A lead byte with nothing after it counts as one byte, so no offset passes the end. Bytes
        // 41 D6 D0 42 give the list 0, 1, 3, 4.
        i += IsGbkLeadByte(bytes[i]) && i + 1 < bytes.size() ? 2 : 1;
    }
    starts << bytes.size();
    return starts;
}

// Fifteen significant digits print a double 0.1 as 0.1; very large or tiny values switch to
// exponent form, such as 1e+20.
QString FormatFloat(double v) {
    return QString::number(v, 'g', 15);
}

} // namespace

TZoStringHelper::TZoStringHelper(const QString& text) : FValue(text) {}

QString TZoStringHelper::Keep(const QString& result, bool Updtate) {
    if (Updtate)
        FValue = result;
    return result;
}

int TZoStringHelper::Count() const {
    return static_cast<int>(FValue.size());
}

QString TZoStringHelper::ToString() const {
    return FValue;
}

QByteArray TZoStringHelper::ToAnsiString() const {
    return Zo::ToGbk(FValue);
}

// QString::left/right return everything for a negative count; ours return nothing.
QString TZoStringHelper::RightStr(int Length, bool Updtate) {
    return Keep(Length <= 0 ? QString() : FValue.right(Length), Updtate);
}

QString TZoStringHelper::LeftStr(int Length, bool Updtate) {
    return Keep(Length <= 0 ? QString() : FValue.left(Length), Updtate);
}

QString TZoStringHelper::RightBStr(int Length, bool Updtate) {
    const QByteArray bytes = ToAnsiString();
    if (Length <= 0)
        return Keep({}, Updtate);
    // For bytes 41 D6 D0 42 and a length of 2, from is 2 and the first start at or after it is 3,
    // so only the last character stays. A length beyond the text makes from negative and keeps
    // everything.
    const qsizetype from = bytes.size() - Length;
    qsizetype start = 0;
    for (qsizetype boundary : GbkBoundaries(bytes))
        if (boundary >= from) {
            start = boundary;
            break;
        }
    return Keep(Zo::FromGbk(bytes.mid(start)), Updtate);
}

QString TZoStringHelper::LeftBStr(int Length, bool Updtate) {
    const QByteArray bytes = ToAnsiString();
    qsizetype end = 0;
    // Ends on the last boundary not past the length: 1 for bytes 41 D6 D0 42 and a length of 2. A
    // negative length matches none and gives an empty text.
    for (qsizetype boundary : GbkBoundaries(bytes))
        if (boundary <= Length)
            end = boundary;
    return Keep(Zo::FromGbk(bytes.left(end)), Updtate);
}

int TZoStringHelper::Pos(const QString& SubStr) const {
    return PosEx(SubStr, 1);
}

int TZoStringHelper::PosEx(const QString& SubStr, int Offset) const {
    if (SubStr.isEmpty() || FValue.isEmpty() || Offset < 1 ||
        Offset > FValue.size() - SubStr.size() + 1)
        return 0;
    // indexOf gives -1 for no match, which the +1 turns into 0. Finding "bc" in "abcabc" from 3
    // searches from index 2, hits 4 and returns 5.
    return static_cast<int>(FValue.indexOf(SubStr, Offset - 1, Qt::CaseSensitive) + 1);
}

QString TZoStringHelper::Replace(const QString& OldPattern, const QString& NewPattern,
                                 bool Updtate) {
    // QString::replace would put NewPattern between every character for an empty pattern.
    if (OldPattern.isEmpty())
        return Keep(FValue, Updtate);
    return Keep(QString(FValue).replace(OldPattern, NewPattern, Qt::CaseSensitive), Updtate);
}

QString TZoStringHelper::Delete(int index, int Count, bool Updtate) {
    if (index < 1 || index > FValue.size() || Count <= 0)
        return Keep(FValue, Updtate);
    // remove edits in place, so it runs on a copy and the held text changes only through Keep. A
    // count past the end removes up to the end.
    return Keep(QString(FValue).remove(index - 1, Count), Updtate);
}

void TZoStringHelper::Clear() {
    FValue.clear();
}

QString TZoStringHelper::Split(const QString& Deliminator, int Index, bool Updtate) {
    return Keep(SplitField(FValue, Deliminator, Index), Updtate);
}

TZoStringArray TZoStringHelper::SplitToStringArray(const QString& Deliminator) const {
    return SplitToArray(FValue, Deliminator);
}

QString TZoStringHelper::ToUTF8Decode() const {
    return PercentDecode(FValue);
}

QString TZoStringHelper::ToUTF8Encode() const {
    return PercentEncode(FValue);
}

QString TZoStringHelper::ProvisionStr(const QString& BeginStr, const QString& EndStr,
                                      bool Updtate) {
    return Keep(TextBetween(FValue, BeginStr, EndStr), Updtate);
}

void TZoStringHelper::Add(const QString& Value) {
    FValue += Value;
}

void TZoStringHelper::Add(int32_t Value) {
    FValue += QString::number(Value);
}

void TZoStringHelper::Add(int64_t Value) {
    FValue += QString::number(static_cast<qlonglong>(Value));
}

void TZoStringHelper::Add(uint16_t Value) {
    FValue += QString::number(static_cast<uint>(Value));
}

void TZoStringHelper::Add(uint32_t Value) {
    FValue += QString::number(static_cast<uint>(Value));
}

// Widening shows the float's own rounding: 0.1f is appended as 0.100000001490116.
void TZoStringHelper::Add(float Value) {
    FValue += FormatFloat(static_cast<double>(Value));
}

void TZoStringHelper::Add(double Value) {
    FValue += FormatFloat(Value);
}

// No separator goes between elements, so 1, 2, 3 is appended as 123; an empty list changes
// nothing.
template <typename T> void TZoStringHelper::AddAll(const QList<T>& Values) {
    for (const T& value : Values)
        Add(value);
}

void TZoStringHelper::Add(const QList<QString>& Values) {
    AddAll(Values);
}

void TZoStringHelper::Add(const QList<int32_t>& Values) {
    AddAll(Values);
}

void TZoStringHelper::Add(const QList<int64_t>& Values) {
    AddAll(Values);
}

void TZoStringHelper::Add(const QList<uint16_t>& Values) {
    AddAll(Values);
}

void TZoStringHelper::Add(const QList<uint32_t>& Values) {
    AddAll(Values);
}

void TZoStringHelper::Add(const QList<float>& Values) {
    AddAll(Values);
}

void TZoStringHelper::Add(const QList<double>& Values) {
    AddAll(Values);
}

std::shared_ptr<IZoStringHelper> NewStringHelper(const QString& text) {
    return std::make_shared<TZoStringHelper>(text);
}
