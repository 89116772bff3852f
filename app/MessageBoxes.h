#pragma once

#include <QString>

class QWidget;

// The message boxes of the windows: user errors and notices, and yes/no questions.
class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    virtual void Error(const QString& text) = 0;
    virtual void Warning(const QString& text) = 0;
    virtual void Information(const QString& text) = 0;
    // True when the answer is Yes.
    virtual bool Question(const QString& text) = 0;
};

// Modal boxes over the owner window with the Chinese captions.
class TQtMessageBoxes final : public IMessageBoxes {
public:
    explicit TQtMessageBoxes(QWidget* owner = nullptr) : FOwner(owner) {}
    void SetOwner(QWidget* owner) { FOwner = owner; }

    void Error(const QString& text) override;
    void Warning(const QString& text) override;
    void Information(const QString& text) override;
    bool Question(const QString& text) override;

private:
    QWidget* FOwner;
};
