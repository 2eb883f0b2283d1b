// The installation settings of the one application object. The installer's CInstallApp (and
// the application class of a test) derives from ui::App and from InstallSettings; the frame
// and the pages reach the settings only through here, as every part reaches the application
// object.
#pragma once

class InstallSettings;

// The settings of the running application object. Calling it without such an object is a
// programming error: it ends the process with a message.
InstallSettings& TheSettings();
