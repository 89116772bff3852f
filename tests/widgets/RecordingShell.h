/*
 * Replaces the desktop opener in the widget tests, storing each request before OnOpen runs.
 */
#pragma once

#include "ComponentPack/ZoShellOpen.h"

#include <functional>
#include <ostream>
#include <vector>

// A shell opener that only keeps the requests it is given.
class RecordingShell final : public IZoShellOpen {
public:
    bool Open(const TZoShellRequest& request) override {
        Requests.push_back(request);
        if (OnOpen)
            OnOpen();
        // Reports success each time, so the failure path of a caller is not exercised.
        return true;
    }

    std::vector<TZoShellRequest> Requests;
    std::function<void()> OnOpen;
};

// GoogleTest finds this overload by the argument type and prints a readable request when a
// comparison fails.
inline void PrintTo(const TZoShellRequest& request, std::ostream* os) {
    *os << '{' << request.File.toStdString() << " [" << request.Arguments.join(u'|').toStdString()
        << "] in \"" << request.Folder.toStdString() << "\" show " << static_cast<int>(request.Show)
        << '}';
}
