/*
 * Picks the wording of a button title from a built-in table for the user's language. A lookup
 * settles on a language tag (the override if one is set, else the first locale variable with text,
 * else "en"), maps the tag to a table name and searches that table for the key. When the table or
 * the key is not found, the key itself comes back. The override is one string for the whole
 * process, without a lock, and it is read again on each lookup, so a change counts from the next
 * call on.
 */
#include "engine/runtime/device/SystemStrings.h"

#include <cstdlib>
#include <map>
#include <utility>

namespace nimbo {

namespace {

// Built on first use, so it can be reached from other static initialisers. An empty string means
// that no override is set.
std::string& overrideTag() {
    static std::string tag;
    return tag;
}

// The resources the platform ships for its button titles.
const std::map<std::string, std::map<std::string, std::string>>& tables() {
    static const std::map<std::string, std::map<std::string, std::string>> t = {
        {"English",
         {{"Cancel", "Cancel"},
          {"Done", "Done"},
          {"Next", "Next"},
          {"Search", "Search"},
          {"Go", "Go"},
          {"Send", "Send"},
          {"OK", "OK"}}},
        {"zh_CN",
         {{"Cancel", "取消"},
          {"Done", "完成"},
          {"Next", "下一步"},
          {"Search", "搜索"},
          {"Go", "前往"},
          {"Send", "发送"},
          {"OK", "好"}}},
        {"zh_TW",
         {{"Cancel", "取消"},
          {"Done", "完成"},
          {"Next", "下一步"},
          {"Search", "搜尋"},
          {"Go", "前往"},
          {"Send", "傳送"},
          {"OK", "好"}}},
        {"Japanese",
         {{"Cancel", "キャンセル"},
          {"Done", "完了"},
          {"Next", "次へ"},
          {"Search", "検索"},
          {"Go", "開く"},
          {"Send", "送信"},
          {"OK", "OK"}}},
        {"French",
         {{"Cancel", "Annuler"},
          {"Done", "OK"},
          {"Next", "Suivant"},
          {"Search", "Rechercher"},
          {"Go", "Aller"},
          {"Send", "Envoyer"},
          {"OK", "OK"}}},
        {"Spanish",
         {{"Cancel", "Cancelar"},
          {"Done", "OK"},
          {"Next", "Siguiente"},
          {"Search", "Buscar"},
          {"Go", "Ir"},
          {"Send", "Enviar"},
          {"OK", "OK"}}},
        {"Italian",
         {{"Cancel", "Annulla"},
          {"Done", "Fine"},
          {"Next", "Avanti"},
          {"Search", "Cerca"},
          {"Go", "Vai"},
          {"Send", "Invia"},
          {"OK", "OK"}}},
        {"German",
         {{"Cancel", "Abbrechen"},
          {"Done", "Fertig"},
          {"Next", "Weiter"},
          {"Search", "Suchen"},
          {"Go", "Öffnen"},
          {"Send", "Senden"},
          {"OK", "OK"}}},
        {"ko",
         {{"Cancel", "취소"},
          {"Done", "완료"},
          {"Next", "다음"},
          {"Search", "검색"},
          {"Go", "이동"},
          {"Send", "보내기"},
          {"OK", "확인"}}},
    };
    return t;
}

// "zh_CN.UTF-8" -> "zh-Hans", "en_GB.UTF-8" -> "en-GB", "C" -> "en".
std::string tagFromLocale(std::string locale) {
    // LANGUAGE may hold a list in order of preference: "de:fr" is cut to "de".
    if (auto colon = locale.find(':'); colon != std::string::npos)
        locale.resize(colon);
    // Drops the character set and the modifier: "sr_RS@latin" becomes "sr_RS".
    if (auto dot = locale.find_first_of(".@"); dot != std::string::npos)
        locale.resize(dot);
    // Has to follow the cuts above, which turn "C.UTF-8" into "C" and ".UTF-8" into an empty
    // string.
    if (locale.empty() || locale == "C" || locale == "POSIX")
        return "en";
    // A prefix test. The region then decides the script: "zh_HK" gives "zh-Hant", while "zh_SG" or
    // a bare "zh" gives "zh-Hans".
    if (locale.rfind("zh", 0) == 0) {
        const bool traditional =
            locale.find("TW") != std::string::npos || locale.find("HK") != std::string::npos ||
            locale.find("MO") != std::string::npos || locale.find("Hant") != std::string::npos;
        return traditional ? "zh-Hant" : "zh-Hans";
    }
    for (char& c : locale)
        if (c == '_')
            c = '-';
    return locale;
}

} // namespace

std::string SystemStrings::preferredLanguage() {
    // The override is returned as it was set, without passing through tagFromLocale.
    if (!overrideTag().empty())
        return overrideTag();
    // The order is the precedence, and a variable that is set but empty counts as unset.
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v)
            return tagFromLocale(v);
    }
    return "en";
}

void SystemStrings::setPreferredLanguage(const std::string& tag) {
    overrideTag() = tag;
}

std::string SystemStrings::resourceName(const std::string& language) {
    static const std::pair<const char*, const char*> kMap[] = {
        {"zh-Hans", "zh_CN"}, {"en", "English"}, {"fr", "French"},  {"zh-Hant", "zh_TW"},
        {"ja", "Japanese"},   {"es", "Spanish"}, {"it", "Italian"}, {"de", "German"},
    };
    // The first needle found in the tag wins, so "en-GB" gives "English". A tag without a match is
    // returned unchanged; "ko" is itself the name of a table.
    for (const auto& [needle, name] : kMap)
        if (language.find(needle) != std::string::npos)
            return name;
    return language;
}

std::string SystemStrings::localized(const std::string& key) {
    const auto& t = tables();
    // With LANG=fr_CA.UTF-8 alone set, the tag is "fr-CA", the table "French", and "Cancel" gives
    // "Annuler".
    auto table = t.find(resourceName(preferredLanguage()));
    if (table == t.end())
        return key;
    auto it = table->second.find(key);
    return it == table->second.end() ? key : it->second;
}

} // namespace nimbo
