#pragma once

#include "ComponentPack/ZoOaFile.h"

#include <QByteArrayView>

// The program's own stored files, packed at build time from refdata/ and compiled in.
constexpr qsizetype kDecodeNameItem = 0; // "DecodeName.txt", the decoder script
constexpr qsizetype kExCityItem = 1;     // "ExCity.txt", the city table

// The stored form (ComponentPack/ZoStorageForm.h) of the two items.
QByteArrayView ProgramStorageForm();

// Fills the main window's storage with the program's stored files.
void LoadProgramStorage(TZoDfmFileStorage& storage);

// The same storage for readers without a window, built on first use and only read.
const TZoDfmFileStorage& ProgramStorage();
