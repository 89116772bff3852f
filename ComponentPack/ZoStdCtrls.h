#pragma once

// The kit's edit controls: the flat edit, the labeled edit and the button edit.
#include "ComponentPack/ZoBoundLabel.h"
#include "ComponentPack/ZoCustomEdit.h"
#include "ComponentPack/ZoLabBtnEdit.h"
#include "ComponentPack/ZoLabeledEdit.h"
#include "ComponentPack/ZoRightButton.h"
