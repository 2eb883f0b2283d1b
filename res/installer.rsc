; Resources of the installer (InstallMarquetta6.05f). Format: docs/architecture.md, "Resources".
; The user-interface areas add their dialogs, icons and the picture here; the package is added
; by the build with ${PACKAGE}.

strings strings/french.txt strings/english.txt strings/german.txt strings/spanish.txt
strings strings/portuguese.txt strings/italian.txt strings/dutch.txt strings/danish.txt
strings strings/turkish.txt strings/chinese.txt strings/bulgarian.txt strings/romanian.txt
strings strings/czech.txt strings/norwegian.txt strings/greek.txt strings/polish.txt
strings strings/hebrew.txt

; Language neutral, as the installer's own version resource is.
version installer/version.txt 0x0000

; Artwork (res/installer/make_art.sh draws it): the program icon, the flags of the language
; box and the picture of the frame's left panel.
icon 128 0x0000 installer/icon.ico
icon 141 0x0000 installer/flags/141.ico
icon 142 0x0000 installer/flags/142.ico
icon 143 0x0000 installer/flags/143.ico
icon 144 0x0000 installer/flags/144.ico
icon 145 0x0000 installer/flags/145.ico
icon 146 0x0000 installer/flags/146.ico
icon 147 0x0000 installer/flags/147.ico
icon 148 0x0000 installer/flags/148.ico
icon 149 0x0000 installer/flags/149.ico
icon 150 0x0000 installer/flags/150.ico
icon 151 0x0000 installer/flags/151.ico
icon 152 0x0000 installer/flags/152.ico
icon 153 0x0000 installer/flags/153.ico
icon 154 0x0000 installer/flags/154.ico
icon 155 0x0000 installer/flags/155.ico
icon 156 0x0000 installer/flags/156.ico
icon 157 0x0000 installer/flags/157.ico
bitmap 137 0x0000 installer/picture.bmp
