; The installer's resources with the shortcut page made taller than the frame's page area
; (${DIALOGS} is res/dialogs/wizard.rc with that one page changed, made by the build), for
; the test of the frame growing downwards.
strings ${RES}/strings/english.txt ${RES}/strings/french.txt
version ${RES}/installer/version.txt 0x0000
dialogs 0x0000 ${DIALOGS}
icon 128 0x0000 ${RES}/art/installer.ico
icon 144 0x0000 ${RES}/art/flag144.ico
icon 145 0x0000 ${RES}/art/flag145.ico
bitmap 137 0x0000 ${RES}/art/panel.bmp
