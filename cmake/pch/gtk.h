// Precompiled for the GTK backend: the core's list, then GTK and WebKitGTK.
#include "core.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
