#include "app/transfer/html5_tree.h"

#include <gumbo.h>
#include <pthread.h>
#include <setjmp.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/text/text.h"

namespace quorvelline::transfer {

namespace {

// Every block the parser holds, released at once, within a budget. The parser's own release of
// its tree recurses once per level and would overflow the stack on a deeply nested document. The
// parser neither checks its allocations nor can be told to stop, so a block over the budget (or
// one the system refuses), or any block once the parse has run out of time, leaves the parse by a
// long jump back to read_within_budget; the parser's frames hold nothing but what this heap frees.
// The parser asks for a block at every tag and whenever a text it collects doubles, so a parse
// out of time stops within about as long again as it had run.
enum Left : int { kRead = 0, kOverBudget = 1, kParserAborted = 2 };

class ParserHeap {
 public:
  explicit ParserHeap(std::uint64_t budget) : budget_(budget) {}
  ParserHeap(const ParserHeap&) = delete;
  ParserHeap& operator=(const ParserHeap&) = delete;
  ~ParserHeap() {
    while (head_.next != &head_) {
      Block* b = head_.next;
      unlink(b);
      std::free(b);
    }
  }

  GumboOptions options() {
    GumboOptions o = kGumboDefaultOptions;
    o.allocator = &ParserHeap::allocate;
    o.deallocator = &ParserHeap::deallocate;
    o.userdata = this;
    // The reader has no use for the parse errors; keeping them costs memory on broken markup.
    o.max_errors = 0;
    return o;
  }

  sigjmp_buf over_budget;
  std::atomic<bool> out_of_time{false};

 private:
  struct alignas(alignof(std::max_align_t)) Block {
    Block* prev;
    Block* next;
    std::size_t size;
  };
  // What the system's allocator adds to each block, roughly, so that the budget counts memory
  // rather than what the parser asked for.
  static constexpr std::size_t kAllocatorOverhead = 16;

  static void* allocate(void* self, std::size_t size) {
    ParserHeap& heap = *static_cast<ParserHeap*>(self);
    const std::uint64_t cost = sizeof(Block) + kAllocatorOverhead + size;
    if (heap.used_ + cost > heap.budget_ || heap.out_of_time.load(std::memory_order_relaxed))
      siglongjmp(heap.over_budget, kOverBudget);
    auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
    if (b == nullptr) siglongjmp(heap.over_budget, kOverBudget);
    heap.used_ += cost;
    b->size = size;
    b->prev = &heap.head_;
    b->next = heap.head_.next;
    heap.head_.next->prev = b;
    heap.head_.next = b;
    return b + 1;
  }
  static void deallocate(void* self, void* p) {
    if (p == nullptr) return;
    Block* b = static_cast<Block*>(p) - 1;
    static_cast<ParserHeap*>(self)->used_ -= sizeof(Block) + kAllocatorOverhead + b->size;
    unlink(b);
    std::free(b);
  }
  static void unlink(Block* b) {
    b->prev->next = b->next;
    b->next->prev = b->prev;
  }

  Block head_{&head_, &head_, 0};
  const std::uint64_t budget_;
  std::uint64_t used_ = 0;
};

// The system's parser is built with its assertions on, and a few broken files of a few dozen bytes
// trip one: an abort that would end the whole app. An abort on a thread inside a parse leaves that
// parse by the same long jump; any other abort goes on to what was there before.
thread_local ParserHeap* parsing = nullptr;
struct sigaction abort_before {};

void on_abort(int signal, siginfo_t* info, void* context) {
  if (ParserHeap* heap = parsing) {
    parsing = nullptr;
    siglongjmp(heap->over_budget, kParserAborted);
  }
  if ((abort_before.sa_flags & SA_SIGINFO) != 0) {
    abort_before.sa_sigaction(signal, info, context);
  } else if (abort_before.sa_handler != SIG_DFL && abort_before.sa_handler != SIG_IGN) {
    abort_before.sa_handler(signal);
  } else if (abort_before.sa_handler == SIG_DFL) {
    // Blocked while this runs, it ends the process once this returns.
    ::signal(SIGABRT, SIG_DFL);
    ::raise(SIGABRT);
  }
}

void catch_parser_aborts() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = &on_abort;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, &abort_before);
  });
}

// The budget stands for an amount of the parser's work. In an address-sanitized build the parser
// itself is not instrumented, but every block it asks for comes from the sanitizer's allocator: where
// it allocates most (tags, attributes, the texts of a list of links) it spends two to six times the
// processor time, where it searches deep stacks about the same. Four times the budget covers the
// files exports make; no one factor makes every file read, or be refused, alike in both builds: a
// crafted file near the budget may read in one and be refused in the other.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kBuildSlowness = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int kBuildSlowness = 4;
#else
constexpr int kBuildSlowness = 1;
#endif
#else
constexpr int kBuildSlowness = 1;
#endif

std::chrono::nanoseconds cpu_time(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Sets the heap's out_of_time once the thread that makes it has spent `budget` of processor time,
// until it is destroyed. Without a thread to watch with (none to spare), the parse goes on within
// its memory budget alone.
class TimeWatch {
 public:
  TimeWatch(ParserHeap& heap, std::chrono::nanoseconds budget) {
    clockid_t clock;
    if (pthread_getcpuclockid(pthread_self(), &clock) != 0) return;
    const std::chrono::nanoseconds until = cpu_time(clock) + budget;
    try {
      watcher_ = std::thread([this, &heap, clock, until] {
        std::unique_lock lock(mutex_);
        for (auto now = cpu_time(clock); now < until; now = cpu_time(clock)) {
          // One thread's processor time never runs ahead of the clock on the wall.
          if (done_changed_.wait_for(lock, until - now, [this] { return done_; })) return;
        }
        heap.out_of_time.store(true, std::memory_order_relaxed);
      });
    } catch (const std::system_error&) {
    }
  }
  TimeWatch(const TimeWatch&) = delete;
  TimeWatch& operator=(const TimeWatch&) = delete;
  ~TimeWatch() {
    if (!watcher_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
    watcher_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread watcher_;
};

// Nothing here may need destroying when the parse is left by the long jump.
Left read_within_budget(ParserHeap& heap, const GumboOptions& options, std::string_view html,
                        const GumboOutput*& output) {
  catch_parser_aborts();
  if (const int left = sigsetjmp(heap.over_budget, 1); left != 0) {
    parsing = nullptr;
    return static_cast<Left>(left);
  }
  parsing = &heap;
  output = gumbo_parse_with_options(&options, html.data(), html.size());
  parsing = nullptr;
  return kRead;
}

// Lower case, as the tree-construction rules leave every HTML element name; an unknown element
// keeps the name the file gave it.
std::string element_name(const GumboNode& n) {
  const GumboElement& e = n.v.element;
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  return text::to_lower_ascii(std::string_view(piece.data, piece.length));
}

const GumboVector* children_of(const GumboNode& n) {
  if (n.type == GUMBO_NODE_ELEMENT || n.type == GUMBO_NODE_TEMPLATE) return &n.v.element.children;
  if (n.type == GUMBO_NODE_DOCUMENT) return &n.v.document.children;
  return nullptr;
}

void copy_attribute(DocTree& tree, const GumboNode& element, const char* name, std::optional<TextRef>& to) {
  if (const GumboAttribute* a = gumbo_get_attribute(&element.v.element.attributes, name))
    to = tree.own(a->value);
}

// Copies the parser's tree in document order. Iterative: a hostile file may nest deeper than the
// stack allows recursion.
void copy_tree(const GumboNode& document, std::string_view html, DocTree& tree) {
  struct Open {
    const GumboNode* node;
    std::uint32_t copy;
    std::size_t next;
  };
  std::vector<Open> stack{{&document, DocTree::kDocument, 0}};
  while (!stack.empty()) {
    Open& top = stack.back();
    const GumboVector* children = children_of(*top.node);
    if (top.next >= children->length) {
      stack.pop_back();
      continue;
    }
    const auto& child = *static_cast<const GumboNode*>(children->data[top.next++]);
    const std::uint32_t parent = top.copy;
    switch (child.type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const std::uint32_t added = tree.add_element(parent, tree.intern_name(element_name(child)));
        const bool copy = (child.parse_flags & (GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
                                                GUMBO_INSERTION_ADOPTION_AGENCY_CLONED)) != 0;
        if (copy) tree.mark_copy(added);
        const KnownTag tag = tree.node(added).tag;
        if (tag == KnownTag::A || tag == KnownTag::H3) {
          LinkAttributes& attributes = tree.link_attributes(added);
          copy_attribute(tree, child, "href", attributes.href);
          copy_attribute(tree, child, "add_date", attributes.add_date);
          copy_attribute(tree, child, "icon", attributes.icon);
          // By its end: the parser's own start of a tag may take in markup it ignored before it.
          const GumboStringPiece& written = child.v.element.original_tag;
          const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(written.data) + written.length;
          const std::uintptr_t source = reinterpret_cast<std::uintptr_t>(html.data());
          if (tag == KnownTag::A && !copy && written.data != nullptr && end > source &&
              end - source <= html.size())
            attributes.tag_end = static_cast<std::uint32_t>(end - source);
        }
        stack.push_back(Open{&child, added, 0});
        break;
      }
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: {
        // Text that stands in the source as the parser gives it is not copied.
        const std::string_view text = child.v.text.text;
        const GumboStringPiece original = child.v.text.original_text;
        const std::size_t offset =
            reinterpret_cast<std::uintptr_t>(original.data) - reinterpret_cast<std::uintptr_t>(html.data());
        const bool as_written = offset <= html.size() && original.length <= html.size() - offset &&
                                html.substr(offset, original.length) == text;
        tree.add_text(parent, as_written ? tree.source_span(offset, text.size()) : tree.own(text));
        break;
      }
      case GUMBO_NODE_COMMENT:
        tree.add_comment(parent);
        break;
      case GUMBO_NODE_DOCUMENT:
        break;
    }
  }
  tree.finish();
}

}  // namespace

std::uint64_t parser_memory_budget(std::size_t document_bytes) {
  return std::min(kParserMemoryMax,
                  kParserMemoryBase + kParserMemoryPerByte * static_cast<std::uint64_t>(document_bytes));
}

std::chrono::nanoseconds parser_time_budget(std::size_t document_bytes) {
  const auto per_byte = kParserTimePerByte * static_cast<std::int64_t>(document_bytes);
  return kBuildSlowness * std::min<std::chrono::nanoseconds>(kParserTimeMax, kParserTimeBase + per_byte);
}

tl::expected<DocTree, std::string> read_html5_tree(std::string_view html, std::uint64_t memory_budget,
                                                   std::chrono::nanoseconds time_budget) {
  ParserHeap heap(memory_budget);
  const GumboOptions options = heap.options();
  const GumboOutput* output = nullptr;
  Left left;
  {
    TimeWatch watch(heap, time_budget);
    left = read_within_budget(heap, options, html, output);
  }
  switch (left) {
    case kRead:
      break;
    case kOverBudget:
      return tl::unexpected(std::string(kTooComplexMessage));
    case kParserAborted:
      return tl::unexpected(std::string(kParserStoppedMessage));
  }
  DocTree tree(html);
  copy_tree(*output->document, html, tree);
  return tree;
}

tl::expected<DocTree, std::string> read_html5_tree(std::string_view html) {
  return read_html5_tree(html, parser_memory_budget(html.size()), parser_time_budget(html.size()));
}

}  // namespace quorvelline::transfer
