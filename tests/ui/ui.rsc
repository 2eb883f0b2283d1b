; The dialog tests' program: the demonstration dialogs and the installer's artwork.
dialogs 0x0409 demo.rc
icon 128 0x0000 ../../res/art/installer.ico
icon 141 0x0000 ../../res/art/flag141.ico
icon 144 0x0000 ../../res/art/flag144.ico
icon 145 0x0000 ../../res/art/flag145.ico
icon 157 0x0000 ../../res/art/flag157.ico
bitmap 137 0x0000 ../../res/art/panel.bmp
