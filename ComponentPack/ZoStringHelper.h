/*
 * Offers an editable text behind an interface, with one class that implements it and a factory
 * that returns it as a shared pointer. Const queries leave the text alone, flagged edits change it
 * on request, and the Add group and Clear change it directly. Lengths and positions are in UTF-16
 * units, except in the two B cuts, which count GBK bytes. Nothing here locks the text, and holders
 * of the same pointer see each other's edits.
 */
#pragma once

#include "ComponentPack/ZoBasisUnits.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>

// Holds one text and edits it step by step. Operations with an `Updtate` flag return
// their result and, when the flag is set, keep it as the new text.
class IZoStringHelper {
public:
    static constexpr std::string_view Guid = "{9A149223-C5B2-468D-BC73-FAF0CD57708E}";

    virtual ~IZoStringHelper() = default;

    // A character outside the basic plane counts as two, being a surrogate pair.
    virtual int Count() const = 0;
    virtual QString ToString() const = 0;
    virtual QByteArray ToAnsiString() const = 0;
    virtual QString RightStr(int Length, bool Updtate) = 0;
    virtual QString LeftStr(int Length, bool Updtate) = 0;
    virtual QString RightBStr(int Length, bool Updtate) = 0;
    virtual QString LeftBStr(int Length, bool Updtate) = 0;
    virtual int Pos(const QString& SubStr) const = 0;
    // Offset counts from 1, and so does the result, from the start of the whole text and not from
    // Offset. 0 means no match, an empty pattern or an offset out of range.
    virtual int PosEx(const QString& SubStr, int Offset) const = 0;
    virtual QString Replace(const QString& OldPattern, const QString& NewPattern, bool Updtate) = 0;
    // The index counts from 1; one outside the text, or a count below 1, gives the text unchanged.
    virtual QString Delete(int index, int Count, bool Updtate) = 0;
    virtual void Clear() = 0;
    virtual QString Split(const QString& Deliminator, int Index, bool Updtate) = 0;
    virtual TZoStringArray SplitToStringArray(const QString& Deliminator) const = 0;
    // Has no flag and leaves the held text as it is; to keep the result, call Clear and then Add
    // it.
    virtual QString ToUTF8Decode() const = 0;
    virtual QString ToUTF8Encode() const = 0;
    virtual QString ProvisionStr(const QString& BeginStr, const QString& EndStr, bool Updtate) = 0;
    virtual void Add(const QString& Value) = 0;
    virtual void Add(int32_t Value) = 0;
    virtual void Add(int64_t Value) = 0;
    virtual void Add(uint16_t Value) = 0;
    virtual void Add(uint32_t Value) = 0;
    virtual void Add(float Value) = 0;
    virtual void Add(double Value) = 0;
    virtual void Add(const QList<QString>& Values) = 0;
    virtual void Add(const QList<int32_t>& Values) = 0;
    virtual void Add(const QList<int64_t>& Values) = 0;
    virtual void Add(const QList<uint16_t>& Values) = 0;
    virtual void Add(const QList<uint32_t>& Values) = 0;
    virtual void Add(const QList<float>& Values) = 0;
    virtual void Add(const QList<double>& Values) = 0;

protected:
    // Protected copying stops callers from assigning through interface references, which would
    // leave the derived class's text behind.
    IZoStringHelper() = default;
    IZoStringHelper(const IZoStringHelper&) = default;
    IZoStringHelper& operator=(const IZoStringHelper&) = default;
};

class TZoStringHelper : public IZoStringHelper {
public:
    explicit TZoStringHelper(const QString& text);

    int Count() const override;
    QString ToString() const override;
    QByteArray ToAnsiString() const override;
    QString RightStr(int Length, bool Updtate) override;
    QString LeftStr(int Length, bool Updtate) override;
    // Cut in bytes of the GBK form; a double-byte character the cut would split is
    // left out whole.
    QString RightBStr(int Length, bool Updtate) override;
    QString LeftBStr(int Length, bool Updtate) override;
    int Pos(const QString& SubStr) const override;
    int PosEx(const QString& SubStr, int Offset) const override;
    QString Replace(const QString& OldPattern, const QString& NewPattern, bool Updtate) override;
    QString Delete(int index, int Count, bool Updtate) override;
    void Clear() override;
    QString Split(const QString& Deliminator, int Index, bool Updtate) override;
    TZoStringArray SplitToStringArray(const QString& Deliminator) const override;
    QString ToUTF8Decode() const override;
    QString ToUTF8Encode() const override;
    QString ProvisionStr(const QString& BeginStr, const QString& EndStr, bool Updtate) override;
    void Add(const QString& Value) override;
    void Add(int32_t Value) override;
    void Add(int64_t Value) override;
    void Add(uint16_t Value) override;
    void Add(uint32_t Value) override;
    void Add(float Value) override;
    void Add(double Value) override;
    void Add(const QList<QString>& Values) override;
    void Add(const QList<int32_t>& Values) override;
    void Add(const QList<int64_t>& Values) override;
    void Add(const QList<uint16_t>& Values) override;
    void Add(const QList<uint32_t>& Values) override;
    void Add(const QList<float>& Values) override;
    void Add(const QList<double>& Values) override;

private:
    // Returns the result either way, so a caller can preview an edit with the flag off.
    QString Keep(const QString& result, bool Updtate);
    template <typename T> void AddAll(const QList<T>& Values);

    // The only state; GBK bytes are made afresh for each call that needs them.
    QString FValue;
};

// Each call makes a separate helper, which lives until the last pointer to it goes.
std::shared_ptr<IZoStringHelper> NewStringHelper(const QString& text);
