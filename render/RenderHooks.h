// The rendering base's parts that must hear of device creation, reset and
// release (the font table, the bitmap registry, the registered device
// objects and the sprite viewport) are hooked into the framework here, in
// one place that the start-up calls before the device is created.
#pragma once

void InstallRenderHooks();
