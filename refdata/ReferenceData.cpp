/*
 * Passes the storage's first text to the decoder and its second to the city lookup; both must
 * exist.
 */
#include "refdata/ReferenceData.h"

#include "ComponentPack/ZoOaFile.h"
#include "refdata/DecodeName.h"
#include "refdata/ExtractCityName.h"

void LoadReferenceData(const TZoDfmFileStorage& storage, TDecodeName& decoder,
                       TExtractCityName& cities) {
    decoder.JsCode = storage.Items()[0].GetText();
    cities.SetCityList(storage.Items()[1].GetText());
}
