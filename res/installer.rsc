; Resources of the installer (InstallMarquetta6.05f). Format: docs/architecture.md, "Resources".
; The build gives the package to carry as ${PACKAGE} (dv_attach_installer_resources).

strings strings/french.txt strings/english.txt strings/german.txt strings/spanish.txt
strings strings/portuguese.txt strings/italian.txt strings/dutch.txt strings/danish.txt
strings strings/turkish.txt strings/chinese.txt strings/bulgarian.txt strings/romanian.txt
strings strings/czech.txt strings/norwegian.txt strings/greek.txt strings/polish.txt
strings strings/hebrew.txt

; Language neutral, as the installer's own version resource is.
version installer/version.txt 0x0000

; The About box, the wizard frame and its pages (their texts are replaced in the current
; language at run time, so the templates are language neutral like the rest).
dialogs 0x0000 dialogs/wizard.rc

; Artwork, drawn by scripts/make_artwork.py (the files are committed; rerun it to change them).
icon 128 0x0000 art/installer.ico
icon 141 0x0000 art/flag141.ico
icon 142 0x0000 art/flag142.ico
icon 143 0x0000 art/flag143.ico
icon 144 0x0000 art/flag144.ico
icon 145 0x0000 art/flag145.ico
icon 146 0x0000 art/flag146.ico
icon 147 0x0000 art/flag147.ico
icon 148 0x0000 art/flag148.ico
icon 149 0x0000 art/flag149.ico
icon 150 0x0000 art/flag150.ico
icon 151 0x0000 art/flag151.ico
icon 152 0x0000 art/flag152.ico
icon 153 0x0000 art/flag153.ico
icon 154 0x0000 art/flag154.ico
icon 155 0x0000 art/flag155.ico
icon 156 0x0000 art/flag156.ico
icon 157 0x0000 art/flag157.ico
bitmap 137 0x0000 art/panel.bmp

; The package the installer installs, and its manifest (id 1, the one the system reads for a
; program), which has the system ask for administrator rights before the program starts.
data 260 134 0x0400 ${PACKAGE}
data RT_MANIFEST 1 0x0000 installer/installer.manifest
