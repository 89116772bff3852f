/*
 * Unpacks the compiled-in storage form into a storage object, either one the caller owns or a
 * shared one.
 */
#include "refdata/ProgramStorage.h"

#include "ComponentPack/ZoStorageForm.h"

#include <memory>

void LoadProgramStorage(TZoDfmFileStorage& storage) {
    ReadStorageForm(ProgramStorageForm(), storage);
    storage.SetAbout(QStringLiteral("关于..."));
}

const TZoDfmFileStorage& ProgramStorage() {
    // Initialised once, even when several threads call first.
    static const std::unique_ptr<const TZoDfmFileStorage> storage = [] {
        auto loaded = std::make_unique<TZoDfmFileStorage>();
        LoadProgramStorage(*loaded);
        return loaded;
    }();
    return *storage;
}
