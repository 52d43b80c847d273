// Flat image placement shared by the formats that write the image as it
// lies in memory: the section starts from the options, the gap before data.
#include "flat.h"
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <string_view>
#include "diag.h"
#include "driver.h"
#include "image.h"
#include "interp.h"
#include "objects.h"
#include "passes.h"
#include "sections.h"
#include "symbols.h"

namespace krel::link {

void flat_help_arguments() {
  std::fputs("-text [POSITION]: Set text/code position (default: 0)\n", stdout);
  std::fputs("-data [POSITION]: Set data start position (default: after text)\n", stdout);
  std::fputs("-bss [POSITION] : Set bss start position (default: after data)\n", stdout);
  std::fputs("-align [SIZE]   : Set section start align (default: 16)\n", stdout);
  std::fputs("-fill [BYTE]    : Set the byte of unwritten image bytes (default: 0)\n", stdout);
}

static bool parse_fill(int argc, char** argv, int& index) {
  if (++index >= argc) return true;
  int64_t value = 0;
  if (!option_number(argv[index], &value) || value < 0 || value > 255)
    error("fill byte out of range: %s", argv[index]);
  _fill = static_cast<int>(value);
  return true;
}

bool flat_parse_arg(int argc, char** argv, int& index) {
  const char* arg = argv[index];
  const char* section = nullptr;
  if (std::string_view(arg) == "-text") section = "text";
  else if (std::string_view(arg) == "-data") section = "data";
  else if (std::string_view(arg) == "-bss") section = "bss";
  else if (std::string_view(arg) == "-fill") return parse_fill(argc, argv, index);
  else if (std::string_view(arg) != "-align") return false;
  index++;
  if (index >= argc) return true;
  const char* text = argv[index];
  int64_t value = 0;
  bool number = option_number(text, &value);
  if (!section) {
    if (!number || value < INT32_MIN || value > INT32_MAX) error("invalid default align: %s", text);
    section_set_default_align(static_cast<int>(value));  // refuses a negative one
    return true;
  }
  // A negative start would make the gap before data endless.
  if (!number || value < 0) error("invalid section start: %s", text);
  section_find(section)->fixed_start = value;
  return true;
}

// The start of a section: the option, else the first module's ORG, else
// the default.
static int64_t start_of(const Section* sec, int64_t fallback) {
  if (sec->fixed_start != 0) return sec->fixed_start;
  return sec->has_origin ? sec->origin : fallback;
}

static int64_t aligned(int64_t x, int64_t align) {
  // Two's complement on uint64_t: the formula without signed overflow.
  uint64_t a = static_cast<uint64_t>(align);
  return static_cast<int64_t>((static_cast<uint64_t>(x) + a - 1) & ~(a - 1));
}

static int64_t _image_start = 0;

int64_t flat_image_start() { return _image_start; }

// The start of text: the origin, aligned to the alignment stated for text;
// the image begins at the origin, the bytes up to text being gap.
static void place_text(int pass, Section* text) {
  int64_t origin = start_of(text, aligned(0, section_align(text)));
  bool align = text->stated_align != 0 && text->fixed_start == 0;
  text->start = align ? aligned(origin, text->stated_align) : origin;
  _image_start = origin;
  if (pass == PASS_OUTPUT && text->start > origin) out_fill(text->start - origin);
}

// With named sections, or modules that state their sections' alignment:
// text, then the sections with contents in the order first met (data among
// them), each at its alignment after the one before; the image ends at the
// last byte of the last one that holds any, the room before a section
// written only when it does. Then the sections without contents: bss after
// the last with contents, any other after the section met just before it
// (which it may overlap, when that one has contents). A section that no
// reading made current is empty and moves nothing.
static void place_stated(int pass) {
  std::vector<Section*> order;
  for (int i = 0; i < _sections_next; i++)
    if (_sections[i]->met && _sections[i]->id != SECTION_TEXT_ID) order.push_back(_sections[i]);
  std::sort(order.begin(), order.end(), [](const Section* a, const Section* b) { return a->met < b->met; });
  for (int i = 0; i < _sections_next; i++)
    if (!_sections[i]->met) _sections[i]->start = _sections[i]->position = 0;
  Section* text = section_find("text");
  place_text(pass, text);
  int64_t end = process_objs(pass, SECTION_TEXT_ID);
  int64_t written = end;
  // The sizes are those of the reading before, which every reading counts
  // for every section.
  for (Section* sec : order) {
    if (sec->nobits) continue;
    sec->start = start_of(sec, aligned(end, section_align(sec)));
    if (pass == PASS_OUTPUT && sec->size > 0 && static_cast<uint64_t>(written) < static_cast<uint64_t>(sec->start)) {
      out_fill(sec->start - written);
      written = sec->start;
    }
    end = process_objs(pass, sec->id);
    if (sec->size > 0) written = end;
  }
  Section* bss = section_find("bss");
  if (bss->met) {
    bss->start = start_of(bss, aligned(end, section_align(bss)));
    process_objs(pass, SECTION_BSS_ID);
  }
  const Section* before = text;
  for (Section* sec : order) {
    if (sec->nobits && sec != bss) {
      sec->start = start_of(sec, aligned(before->start + before->size, section_align(sec)));
      process_objs(pass, sec->id);
    }
    before = sec;
  }
}

// Text, data and bss, one after the other.
static void place_built_in(int pass, Section* text, Section* data, Section* bss) {
  place_text(pass, text);
  int64_t end = process_objs(pass, SECTION_TEXT_ID);
  data->start = start_of(data, aligned(end, section_align(data)));
  // A program placed with ORG, or laid out with the alignments its modules
  // state, ends at its last byte, as other assemblers' images do: the room
  // before data is written only when data follows.
  bool stated = text->stated_align != 0 || data->stated_align != 0 || text->default_align != 0;
  bool room = (!text->has_origin && !stated) || data->size > 0;
  if (pass == PASS_OUTPUT && room && static_cast<uint64_t>(end) < static_cast<uint64_t>(data->start))
    out_fill(data->start - end);
  end = process_objs(pass, SECTION_DATA_ID);
  bss->start = start_of(bss, aligned(end, section_align(bss)));
  process_objs(pass, SECTION_BSS_ID);
}

void flat_process(int pass) {
  Section* text = section_find("text");
  Section* data = section_find("data");
  Section* bss = section_find("bss");
  section_reset_sizes();
  if (_sections_next > SECTIONS_BUILT_IN || _sections_default_align != 0) place_stated(pass);
  else place_built_in(pass, text, data, bss);

  auto cut = [](int64_t v) { return static_cast<int32_t>(v); };
  consts_set(_objs, "__text_start__", cut(text->start));
  consts_set(_objs, "__data_start__", cut(data->start));
  consts_set(_objs, "__bss_start__", cut(bss->start));
  consts_set(_objs, "__text_end__", cut(text->position));
  consts_set(_objs, "__data_end__", cut(data->position));
  consts_set(_objs, "__bss_end__", cut(bss->position));
  consts_set(_objs, "__text_size__", cut(text->size));
  consts_set(_objs, "__data_size__", cut(data->size));
  consts_set(_objs, "__bss_size__", cut(bss->size));
  consts_set(_objs, "_end", cut(bss->position));
}

}  // namespace krel::link
