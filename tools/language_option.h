// dvinstall's --language: a language of the installer given as a person names it.
#pragma once

#include "dv/language.h"

#include <string>

// The language named by `text`: its English name in any case ("german", "Vietnamese") or its
// LANGID, decimal or hexadecimal after 0x ("1031", "0x0407"). Throws cli::UsageError naming
// the accepted values when `text` is no language of the installer or one without installer
// texts (the installer could not speak it).
dv::LanguageIndex ParseLanguageOption(const std::string& text);
