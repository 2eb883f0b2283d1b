; Resources of the unattended installer: the installer's string tables and the package it installs.
strings ${STRINGS}/french.txt ${STRINGS}/english.txt ${STRINGS}/german.txt
strings ${STRINGS}/spanish.txt ${STRINGS}/portuguese.txt ${STRINGS}/italian.txt
strings ${STRINGS}/dutch.txt ${STRINGS}/danish.txt ${STRINGS}/turkish.txt
strings ${STRINGS}/chinese.txt ${STRINGS}/bulgarian.txt ${STRINGS}/romanian.txt
strings ${STRINGS}/czech.txt ${STRINGS}/norwegian.txt ${STRINGS}/greek.txt
strings ${STRINGS}/polish.txt ${STRINGS}/hebrew.txt
data 260 134 0x0400 ${PACKAGE}
