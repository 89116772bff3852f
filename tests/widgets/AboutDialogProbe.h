#pragma once

#include "ComponentPack/ZoAboutDialog.h"

#include <QDialog>
#include <QTimer>

#include <functional>

// Shows dialog, runs inspect on its window once the window is open, then closes it.
// An OnShow handler already set still runs first.
inline void ShowThenClose(TZoAboutDialog& dialog,
                          const std::function<void(QDialog&)>& inspect = {}) {
    const auto previous = dialog.OnShow;
    dialog.OnShow = [&dialog, previous, inspect](QObject* sender) {
        if (previous)
            previous(sender);
        QDialog* form = dialog.Form();
        QTimer::singleShot(0, form, [form, inspect] {
            if (inspect)
                inspect(*form);
            form->reject();
        });
    };
    dialog.Show();
    dialog.OnShow = previous;
}
