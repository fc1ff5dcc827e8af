#include "german_locale.h"

#include <clocale>

const char* const GermanLocale::kMissingHint = "the C library knows no German_Germany.1252";

// Every Windows C library carries the German locale; nothing is generated.
GermanLocale::GermanLocale() : m_active(std::setlocale(LC_ALL, "German_Germany.1252") != nullptr) {}

GermanLocale::~GermanLocale() {
    std::setlocale(LC_ALL, "C");
}
