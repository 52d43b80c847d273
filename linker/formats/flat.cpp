// Flat image placement shared by the formats that write the image as it
// lies in memory: the section starts from the options, the gap before data,
// and the layout that modules state (nasm's bin format).
#include "flat.h"
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>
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

// A section's name in a message about attributes that nasm's syntax
// gives: the built-in ones by nasm's names.
static const char* shown(const Section* s) {
  if (s->name[0] == '/') return s->name + 1;
  return s->id == SECTION_TEXT_ID ? ".text" : s->id == SECTION_DATA_ID ? ".data" : ".bss";
}

// The order of the sections with contents in the image, as nasm's bin
// format gives it: text, then the others in the order first met; a section
// with a start or a follows leads a group of those after it that have
// neither; a follows group moves right after the section it follows, then
// the groups are put in order of their leaders' starts (a leader without
// one counting as 0) before the first that starts later.
static std::vector<Section*> order_progbits(const std::vector<Section*>& met) {
  std::vector<Section*> list;
  for (Section* sec : met)
    if (!sec->nobits) list.push_back(sec);
  auto follows = [](const Section* s, const Section* t) { return s->follows[0] && std::string_view(s->follows) == t->name; };
  // A follows section out of place: one that does not follow the section
  // before it. Each step moves the group it leads right after its section,
  // the group being the sections after it up to a start, the section
  // followed, or (taken too) one before a follows section out of place; the
  // next step begins with the section after the group. Bounded, as a loop
  // of follows would go round.
  size_t n = list.size();
  size_t steps = 0;
  for (size_t pos = 0; pos < n;) {
    size_t i = pos;
    if (!list[i]->follows[0]) {
      while (i + 1 < n && !(list[i + 1]->follows[0] && !follows(list[i + 1], list[i]))) i++;
      if (i + 1 >= n) break;
      i++;
    }
    if (++steps > n * n + 1) error("circular follows path detected");
    Section* g = list[i];
    size_t t = 0;
    while (t < n && std::string_view(list[t]->name) != g->follows) t++;
    if (t == n || t == i)
      error("section %s follows an invalid or unknown section (%s)", shown(g),
            g->follows[0] == '/' ? g->follows + 1 : ("." + std::string(g->follows)).c_str());
    if (t + 1 < n && follows(list[t + 1], list[t]))
      error("sections %s and %s can't both follow section %s", shown(g), shown(list[t + 1]), shown(list[t]));
    size_t j = i + 1;
    while (j < n && j != t && !list[j]->has_load) {
      bool out_of_place = j + 1 < n && list[j + 1]->follows[0] && !follows(list[j + 1], list[j]);
      j++;
      if (out_of_place) break;
    }
    Section* next = j < n ? list[j] : nullptr;
    auto at = [&](size_t k) { return list.begin() + static_cast<std::ptrdiff_t>(k); };
    std::vector<Section*> group(at(i), at(j));
    list.erase(at(i), at(j));
    if (t > i) t -= group.size();
    list.insert(at(t + 1), group.begin(), group.end());
    pos = n;
    for (size_t k = 0; next && k < n; k++)
      if (list[k] == next) pos = k;
  }
  std::vector<Section*> sorted;
  for (size_t i = 0; i < list.size();) {
    size_t j = i + 1;
    while (j < list.size() && !list[j]->has_load) j++;
    int64_t at = list[i]->has_load ? list[i]->load_at : 0;
    size_t k = 0;
    while (k < sorted.size() && !(sorted[k]->has_load && at < sorted[k]->load_at)) k++;
    sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(k), list.begin() + static_cast<std::ptrdiff_t>(i),
                  list.begin() + static_cast<std::ptrdiff_t>(j));
    i = j;
  }
  return sorted;
}

// With named sections, or modules that state their sections' alignment:
// the sections with contents in nasm's order (order_progbits), each at its
// start or at its alignment after the one before, the address its labels
// count from being its vstart or its start; the image begins at the origin
// and ends at the last byte of the last one that holds any, the room before
// a section written only when it does. Then the sections without contents:
// bss after the last with contents, any other after the section met just
// before it (which it may overlap, when that one has contents). The sizes
// are those of the run before; a section that no reading made current is
// empty and moves nothing.
static void place_stated(int pass) {
  std::vector<Section*> met;
  for (int i = 0; i < _sections_next; i++)
    if (_sections[i]->met) met.push_back(_sections[i]);
    else _sections[i]->start = _sections[i]->position = _sections[i]->load = 0;
  std::sort(met.begin(), met.end(), [](const Section* a, const Section* b) { return a->met < b->met; });
  Section* text = section_find("text");
  // Text is met first by every reading; before the first, it is alone.
  if (met.empty() || met[0] != text) met.insert(met.begin(), text);
  std::vector<Section*> prog = order_progbits(met);
  Section* first = prog[0];
  bool origin_given = text->has_origin || text->fixed_start != 0;
  int64_t origin = start_of(text, 0);
  if (first->has_load) {
    if (origin_given && first->load_at < origin && pass == PASS_OUTPUT)
      error("section %s begins before program origin", shown(first));
    first->load = first->load_at;
  } else if (origin_given && first->stated_align) {
    first->load = aligned(origin, first->stated_align);
  } else {
    first->load = origin_given ? origin : 0;
  }
  if (!origin_given) origin = first->load;
  _image_start = origin;
  int64_t pend = first->load;
  for (size_t i = 0; i < prog.size(); i++) {
    Section* g = prog[i];
    if (g != first) g->load = g->has_load ? g->load_at : aligned(pend, section_align(g));
    g->start = g->has_vstart ? g->vstart : g->load;
    if (g->load < pend) continue;
    pend = g->load + g->last_size;
    for (size_t k = i + 1; k < prog.size(); k++) {
      const Section* s = prog[k];
      if (!s->has_load || s->last_size == 0) continue;
      if (pend > s->load_at && pass == PASS_OUTPUT) error("sections %s and %s overlap!", shown(g), shown(s));
      break;
    }
  }
  // The sections without contents: their start is their address.
  Section* bss = section_find("bss");
  const Section* last = prog.back();
  auto given = [](const Section* s) { return s->has_vstart || s->has_load; };
  auto given_at = [](const Section* s) { return s->has_vstart ? s->vstart : s->load_at; };
  if (bss->met) bss->start = given(bss) ? given_at(bss) : aligned(last->start + last->last_size, section_align(bss));
  const Section* before = text;
  for (Section* sec : met) {
    if (sec->nobits && sec != bss)
      sec->start = given(sec) ? given_at(sec) : aligned(before->start + before->last_size, section_align(sec));
    before = sec;
  }
  int64_t written = origin;
  for (Section* sec : prog) {
    if (pass == PASS_OUTPUT && sec->last_size > 0 && static_cast<uint64_t>(written) < static_cast<uint64_t>(sec->load)) {
      out_fill(sec->load - written);
      written = sec->load;
    }
    process_objs(pass, sec->id);
    if (sec->size > 0) written = sec->load + sec->size;
  }
  for (Section* sec : met)
    if (sec->nobits) process_objs(pass, sec->id);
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
  for (int i = 0; i < _sections_next; i++) _sections[i]->last_size = _sections[i]->size;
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
