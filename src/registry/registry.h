#pragma once
// The application registry: the Application Information dialog, browsing, saving and deleting.

#include "forms.h"

int ApplicationInformationDialog(WindowHandle owner);
void ApplicationList();
void ApplicationCount();
void ApplicationNew();
void ApplicationNext();
void ApplicationPrevious();
void ApplicationSave();
void ApplicationDelete();
