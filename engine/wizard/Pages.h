#pragma once
// The ten pages of the wizard with their headings and pictures.
#include "engine/wizard/WelcomePages.h"
#include "engine/wizard/FolderPage.h"
#include "engine/wizard/ComponentPage.h"
#include "engine/wizard/StartMenuPages.h"
#include "engine/wizard/ProgressPages.h"
#include "engine/wizard/FinishPage.h"
