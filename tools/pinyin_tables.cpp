// Writes the two pinyin tables from ICU's Han-Latin transliteration:
//
//   UnicodeToPinYin.dat  records of a big-endian UTF-16 code unit followed by
//                        its toneless spelling (1 to 6 ASCII letters, the
//                        first one capital, so "小林" spells "XiaoLin" and
//                        the capitals of a spelled name are its initials)
//                        and a 0 byte, in ascending code order, exactly
//                        kTableEntries of them: the Han characters of GB2312
//                        and a few common ones it lacks.
//   a C++ string literal of one first letter per code point U+4E00..U+9FA5
//                        (lower case; '#' where ICU knows no reading), compiled into the
//                        program.
//
// Usage: parlix_pinyin_tables <UnicodeToPinYin.dat> <first-letters.inc>
// Each file is written next to its final name and renamed into place, so an
// interrupted build never leaves half a table behind.

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The loader reserves exactly this many entries and searches all of them.
constexpr size_t kTableEntries = 6834;
constexpr size_t kMaxSpelling = 6;
constexpr char16_t kFirstHanzi = 0x4E00;
constexpr char16_t kLastHanzi = 0x9FA5;

// Characters common in names and everyday writing that GB2312 lacks, in order
// of preference. Those GB2312 already has, or ICU cannot spell, are skipped;
// the first ones left fill the table up to kTableEntries.
constexpr const char* kExtraCharacters =
    "喆堃玥珺昇淼犇焱啰镕祎璟翀曌垚赟晗暄婧浠昉旻囧槑彧珏煜晟琇瑄璠琤甯邨"
    "玓珩琮珅玠玢珈珞琲瑀瑢瑭璘钖镠骎骉昶晞曈炅炟烜焓煊熠燚燊玙珽琎琭瑒瑆璆"
    "禤嵚峣沄洺淏渼湉濛芃茆荭莛葳蓥蕤昀暐锘珣琬瑨璞琀珹玹玭珮珵琡瑱璿瓅甦"
    "喵嘚嗨噢哒呗咻啵喔嘞耑粿嫚婳娈嫱妤姝媞嫄嬿倢偲傢儁俣凃劼勍卲叡嘏壵奭"
    "娉孖岍崧嵛彣忞怿恺惇慜旸昍晧晳暻曚杺枬栢桢棪楙槿橦檀";

class Spelling {
 public:
  bool open() {
    UErrorCode status = U_ZERO_ERROR;
    han_.reset(icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
    marks_.reset(icu::Transliterator::createInstance("NFD", UTRANS_FORWARD, status));
    return U_SUCCESS(status) && han_ && marks_;
  }

  // The toneless spelling of one code unit; "" when ICU has no single
  // syllable for it. ü is written "v", as pinyin keyboards and sorting do.
  std::string of(char16_t unit) const {
    icu::UnicodeString s(static_cast<UChar>(unit));
    han_->transliterate(s);
    if (s.length() == 1 && s[0] == unit) return {};
    marks_->transliterate(s);
    std::string out;
    for (int i = 0; i < s.length(); ++i) {
      char16_t c = s[i];
      if (c == 0x0308) {  // diaeresis: u + ¨ is ü
        if (out.empty() || out.back() != 'u') return {};
        out.back() = 'v';
      } else if (c >= 0x0300 && c <= 0x036F) {
        continue;  // tone marks
      } else if (c >= 'a' && c <= 'z') {
        out += static_cast<char>(c);
      } else if (c >= 'A' && c <= 'Z') {
        out += static_cast<char>(c - 'A' + 'a');
      } else {
        return {};  // several syllables, or something that is no spelling
      }
    }
    return out.size() <= kMaxSpelling ? out : std::string();
  }

 private:
  std::unique_ptr<icu::Transliterator> han_;
  std::unique_ptr<icu::Transliterator> marks_;
};

std::set<char16_t> gb2312Hanzi() {
  std::set<char16_t> out;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* conv = ucnv_open("GB2312", &status);
  if (U_FAILURE(status)) return out;
  // Rows 16 to 87 of GB2312 hold its Han characters.
  for (int high = 0xB0; high <= 0xF7; ++high) {
    for (int low = 0xA1; low <= 0xFE; ++low) {
      const char bytes[2] = {static_cast<char>(high), static_cast<char>(low)};
      UChar units[4];
      UErrorCode e = U_ZERO_ERROR;
      int32_t n = ucnv_toUChars(conv, units, 4, bytes, 2, &e);
      if (U_SUCCESS(e) && n == 1 && units[0] >= kFirstHanzi && units[0] <= kLastHanzi)
        out.insert(units[0]);
    }
  }
  ucnv_close(conv);
  return out;
}

// The spelling as the table stores it: the syllable's first letter capital.
std::string capitalized(std::string spelling) {
  if (!spelling.empty() && spelling[0] >= 'a' && spelling[0] <= 'z')
    spelling[0] = static_cast<char>(spelling[0] - 'a' + 'A');
  return spelling;
}

bool writeReplacing(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "parlix_pinyin_tables: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: parlix_pinyin_tables <table.dat> <first-letters.inc>");
  Spelling spelling;
  if (!spelling.open()) return fail("ICU has no Han-Latin transliterator");

  std::map<char16_t, std::string> table;
  for (char16_t unit : gb2312Hanzi()) {
    std::string s = spelling.of(unit);
    if (!s.empty()) table[unit] = s;
  }
  if (table.size() > kTableEntries) return fail("GB2312 gives more characters than the table holds");
  icu::UnicodeString extras = icu::UnicodeString::fromUTF8(kExtraCharacters);
  for (int i = 0; i < extras.length() && table.size() < kTableEntries; ++i) {
    char16_t unit = extras[i];
    if (table.count(unit)) continue;
    std::string s = spelling.of(unit);
    if (!s.empty()) table[unit] = s;
  }
  if (table.size() != kTableEntries)
    return fail("only " + std::to_string(table.size()) + " characters for the table");

  std::string dat;
  for (const auto& [unit, s] : table) {
    dat += static_cast<char>(unit >> 8);
    dat += static_cast<char>(unit & 0xFF);
    dat += capitalized(s);
    dat += '\0';
  }

  std::string inc = "// Generated by parlix_pinyin_tables; one letter per code point from U+4E00.\n";
  std::string line;
  for (char32_t cp = kFirstHanzi; cp <= kLastHanzi; ++cp) {
    std::string s = spelling.of(static_cast<char16_t>(cp));
    line += s.empty() ? '#' : s.front();
    if (line.size() == 96 || cp == kLastHanzi) {
      inc += "\"" + line + "\"\n";
      line.clear();
    }
  }

  if (!writeReplacing(argv[1], dat)) return fail(std::string("cannot write ") + argv[1]);
  if (!writeReplacing(argv[2], inc)) return fail(std::string("cannot write ") + argv[2]);
  return 0;
}
