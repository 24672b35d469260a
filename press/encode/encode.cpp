// The press encoder: input buffering in a sliding window, the lazy parser of fast and normal,
// the optimal parser with block splitting of best, a preset history, and the end-of-stream padding.
#include "press/encode/encode.h"

#include "press/encode/encode_block.h"
#include "press/encode/match_finder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct LevelParams {
    uint32_t depth;      // chain entries looked at per search
    uint32_t nice;       // a match this long ends the search
    uint32_t lazyLimit;  // a match this long is taken without looking one byte further
    uint32_t tooFar;     // a 3-byte match further back than this costs more than 3 literals
    uint32_t blockCodes; // codes gathered before they are cut into blocks (lazy parser)
    uint32_t splitCodes; // candidate cuts every this many codes; 0: one block per gathering
    uint32_t segment;    // new bytes per buffer fill
};

constexpr LevelParams FAST_PARAMS{8, 32, 16, 4096, 16384, 0, 65536};
constexpr LevelParams NORMAL_PARAMS{128, 256, 128, 8192, 32768, 2048, 65536};
constexpr LevelParams BEST_PARAMS{256, 256, 0, 0, 0, 0, 131072};

const LevelParams& ParamsFor(PressLevel level) {
    switch (level) {
    case PressLevel::Fast:
        return FAST_PARAMS;
    case PressLevel::Best:
        return BEST_PARAMS;
    default:
        return NORMAL_PARAMS;
    }
}

// The optimal parser keeps the longest few matches per position; shorter lengths then take a
// farther (still valid) distance.
constexpr uint32_t MAX_MATCHES_PER_POSITION = 32;
// Block splitting tries cuts at multiples of this many bytes.
constexpr uint32_t SPLIT_PIECE = 8192;
constexpr uint32_t PRICE_ROUNDS = 2;
constexpr uint32_t OPTIMAL_LONG_MATCH = 128;

struct Prices {
    uint32_t charPrice[PRESS_LITERAL_SYMBOLS];
    uint32_t posPrice[PRESS_POSITION_SYMBOLS]; // extra bits included
};

uint32_t ExtraBits(uint32_t p) {
    return p > 1 ? p - 1 : 0;
}

Prices DefaultPrices() {
    Prices prices;
    for (uint32_t c = 0; c < PRESS_LITERAL_SYMBOLS; ++c) prices.charPrice[c] = 8;
    for (uint32_t p = 0; p < PRESS_POSITION_SYMBOLS; ++p) prices.posPrice[p] = 3 + ExtraBits(p);
    return prices;
}

// Symbols the plan does not use may appear in the next parse; give them a dear price.
Prices PricesFromPlan(const BlockPlan& plan) {
    Prices prices;
    for (uint32_t c = 0; c < PRESS_LITERAL_SYMBOLS; ++c) {
        if (plan.charSingle >= 0)
            prices.charPrice[c] = static_cast<int32_t>(c) == plan.charSingle ? 1 : 12;
        else
            prices.charPrice[c] = plan.charLength[c] != 0 ? plan.charLength[c] : 12;
    }
    for (uint32_t p = 0; p < PRESS_POSITION_SYMBOLS; ++p) {
        uint32_t length;
        if (plan.posSingle >= 0)
            length = static_cast<int32_t>(p) == plan.posSingle ? 0 : 6;
        else
            length = plan.posLength[p] != 0 ? plan.posLength[p] : 6;
        prices.posPrice[p] = length + ExtraBits(p);
    }
    return prices;
}

// A parsed code and the segment-relative position where it starts.
struct ParsedCode {
    uint32_t start;
    PressCode code;
};

} // namespace

struct PressEncoder::State {
    State(PressLevel level, ByteSink& out, const LoaderWindow* history)
        : level(level), params(ParamsFor(level)), out(out), bits(out),
          buffer(PRESS_WINDOW_SIZE + params.segment + PRESS_MAX_MATCH) {
        if (history != nullptr) {
            // The history lies just before the record's first byte, as the engine sees it.
            std::memcpy(buffer.data(), history->Bytes(), PRESS_WINDOW_SIZE);
            pos = filled = unhashedHistory = static_cast<int32_t>(PRESS_WINDOW_SIZE);
        }
    }

    PressLevel level;
    const LevelParams& params;
    ByteSink& out;
    BitWriter bits;
    std::vector<uint8_t> buffer;
    int32_t pos = 0;    // next byte to code
    int32_t filled = 0; // bytes present in buffer
    // History positions [0, this) not yet in the finder: the last two hash the record's first
    // bytes, so they go in with the first parse.
    int32_t unhashedHistory = 0;
    bool anyInput = false;
    MatchFinder finder;

    std::vector<PressCode> pending; // the lazy parser's open block

    // The optimal parser's working storage, reused from segment to segment.
    std::vector<uint32_t> matchStart;
    std::vector<PressMatch> matches;
    std::vector<uint32_t> cost;
    std::vector<PressMatch> from;
    Prices prices = DefaultPrices();

    void Write(const uint8_t* data, size_t size);
    void Finish();
    void Process(bool finishing);
    void Slide();
    void InsertRange(int32_t begin, int32_t end);

    void EmitBlock(const PressCode* codes, size_t count);
    void PutCode(PressCode code);
    void EmitPending();
    void LazyParse(int32_t end);

    void BestSegment(int32_t end);
    void CollectMatches(int32_t end);
    std::vector<ParsedCode> Parse(uint32_t begin, uint32_t end, const Prices& prices);
    void EncodeBestBlock(std::vector<ParsedCode> codes, uint32_t begin, uint32_t end);
};

void PressEncoder::State::Write(const uint8_t* data, size_t size) {
    if (size > 0) anyInput = true;
    while (size > 0) {
        const size_t room = buffer.size() - static_cast<size_t>(filled);
        const size_t take = std::min(room, size);
        std::memcpy(buffer.data() + filled, data, take);
        filled += static_cast<int32_t>(take);
        data += take;
        size -= take;
        if (static_cast<size_t>(filled) == buffer.size()) {
            Process(false);
            Slide();
        }
    }
}

void PressEncoder::State::Finish() {
    Process(true);
    if (!pending.empty()) EmitPending();
    bits.Flush();
    // The engine reads 16 bits ahead: one byte past the last code's byte is asked for quietly,
    // a second ask is an error. This byte makes the first ask land on data.
    if (anyInput) {
        const uint8_t padding = 0;
        out.Put(&padding, 1);
    }
    anyInput = false;
}

void PressEncoder::State::Process(bool finishing) {
    // Short of the end, keep a full match's worth of lookahead behind the parsed positions.
    const int32_t end = finishing ? filled : filled - static_cast<int32_t>(PRESS_MAX_MATCH);
    if (end <= pos) return;
    if (unhashedHistory > 0) {
        InsertRange(0, unhashedHistory);
        unhashedHistory = 0;
    }
    if (level == PressLevel::Best)
        BestSegment(end);
    else
        LazyParse(end);
}

void PressEncoder::State::Slide() {
    // Keep a whole window of history; a multiple of the window keeps the chain slots in place.
    if (pos < static_cast<int32_t>(2 * PRESS_WINDOW_SIZE)) return;
    const int32_t delta = (pos - static_cast<int32_t>(PRESS_WINDOW_SIZE)) /
                          static_cast<int32_t>(PRESS_WINDOW_SIZE) *
                          static_cast<int32_t>(PRESS_WINDOW_SIZE);
    std::memmove(buffer.data(), buffer.data() + delta, static_cast<size_t>(filled - delta));
    pos -= delta;
    filled -= delta;
    finder.Slide(delta);
}

void PressEncoder::State::InsertRange(int32_t begin, int32_t end) {
    for (int32_t p = begin; p < end && p + 3 <= filled; ++p) finder.Insert(buffer.data(), p);
}

void PressEncoder::State::EmitBlock(const PressCode* codes, size_t count) {
    while (count > 0) {
        const size_t take = std::min<size_t>(count, PRESS_MAX_BLOCK_CODES);
        PressCodeCounts counts;
        for (size_t i = 0; i < take; ++i) counts.Add(codes[i]);
        BlockPlan plan;
        PlanBlock(counts, plan);
        WriteBlock(bits, plan, codes, take);
        codes += take;
        count -= take;
    }
}

void PressEncoder::State::PutCode(PressCode code) {
    pending.push_back(code);
    if (pending.size() >= params.blockCodes) EmitPending();
}

void PressEncoder::State::EmitPending() {
    if (params.splitCodes == 0) {
        EmitBlock(pending.data(), pending.size());
    } else {
        std::vector<size_t> candidates;
        for (size_t c = params.splitCodes; c < pending.size(); c += params.splitCodes)
            candidates.push_back(c);
        const std::vector<size_t> cuts =
            ChooseBlockCuts(pending.data(), pending.size(), candidates);
        for (size_t b = 0; b + 1 < cuts.size(); ++b)
            EmitBlock(pending.data() + cuts[b], cuts[b + 1] - cuts[b]);
    }
    pending.clear();
}

void PressEncoder::State::LazyParse(int32_t end) {
    const uint8_t* data = buffer.data();
    auto search = [&](int32_t at) {
        const uint32_t limit =
            std::min<uint32_t>(PRESS_MAX_MATCH, static_cast<uint32_t>(filled - at));
        PressMatch m{0, 0};
        if (limit >= PRESS_MIN_MATCH) {
            m = finder.Longest(data, at, limit, params.depth, params.nice);
            finder.Insert(data, at);
        }
        if (m.length == PRESS_MIN_MATCH && m.distance > params.tooFar) m.length = 0;
        return m;
    };

    PressMatch held{0, 0}; // a match at pos - 1, waiting to see whether pos has a longer one
    while (pos < end) {
        const PressMatch m = search(pos);
        if (held.length >= PRESS_MIN_MATCH) {
            if (m.length > held.length) {
                PutCode(LiteralCode(data[pos - 1]));
                held = m;
                ++pos;
                continue;
            }
            PutCode(MatchCode(held.length, held.distance));
            InsertRange(pos + 1, pos - 1 + held.length);
            pos += held.length - 1;
            held.length = 0;
            continue;
        }
        if (m.length >= PRESS_MIN_MATCH) {
            if (m.length >= params.lazyLimit) {
                PutCode(MatchCode(m.length, m.distance));
                InsertRange(pos + 1, pos + m.length);
                pos += m.length;
            } else {
                held = m;
                ++pos;
            }
            continue;
        }
        PutCode(LiteralCode(data[pos]));
        ++pos;
    }
    if (held.length >= PRESS_MIN_MATCH) {
        PutCode(MatchCode(held.length, held.distance));
        InsertRange(pos, pos - 1 + held.length);
        pos += held.length - 1;
    }
}

void PressEncoder::State::CollectMatches(int32_t end) {
    const uint32_t count = static_cast<uint32_t>(end - pos);
    matchStart.assign(count + 1, 0);
    matches.clear();
    PressMatch found[PRESS_MAX_MATCH];
    PressMatch carried{0, 0}; // a nice-length match, followed along instead of searched again
    for (uint32_t k = 0; k < count; ++k) {
        const int32_t at = pos + static_cast<int32_t>(k);
        const uint32_t limit = std::min<uint32_t>(PRESS_MAX_MATCH, count - k);
        matchStart[k] = static_cast<uint32_t>(matches.size());
        if (carried.length > PRESS_MIN_MATCH) {
            --carried.length;
            if (carried.length > limit) carried.length = static_cast<uint16_t>(limit);
            matches.push_back(carried);
        } else {
            carried.length = 0;
            const uint32_t n =
                finder.Collect(buffer.data(), at, limit, params.depth, params.nice, found);
            const uint32_t first = n > MAX_MATCHES_PER_POSITION ? n - MAX_MATCHES_PER_POSITION : 0;
            matches.insert(matches.end(), found + first, found + n);
            if (n > 0 && found[n - 1].length >= params.nice) carried = found[n - 1];
        }
        if (at + 3 <= filled) finder.Insert(buffer.data(), at);
    }
    matchStart[count] = static_cast<uint32_t>(matches.size());
}

std::vector<ParsedCode> PressEncoder::State::Parse(uint32_t begin, uint32_t end, const Prices& p) {
    const uint8_t* data = buffer.data() + pos;
    cost.assign(end - begin + 1, UINT32_MAX);
    from.assign(end - begin + 1, PressMatch{0, 0});
    cost[0] = 0;
    uint32_t longUntil = 0; // inside a long match, positions offer only their literal
    for (uint32_t k = begin; k < end; ++k) {
        const uint32_t here = cost[k - begin];
        const uint32_t literal = here + p.charPrice[data[k]];
        if (literal < cost[k - begin + 1]) {
            cost[k - begin + 1] = literal;
            from[k - begin + 1] = {1, 0};
        }
        if (k < longUntil) continue;
        const uint32_t room = end - k;
        uint32_t done = PRESS_MIN_MATCH - 1;
        for (uint32_t i = matchStart[k]; i < matchStart[k + 1] && done < room; ++i) {
            const PressMatch m = matches[i];
            const uint32_t top = std::min<uint32_t>(m.length, room);
            if (top <= done) continue;
            const uint32_t base = here + p.posPrice[PositionSymbol(m.distance - 1u)];
            // A long match is taken whole: its shorter lengths and the matches starting
            // inside it rarely pay, and trying them all makes runs quadratic.
            if (top >= OPTIMAL_LONG_MATCH) {
                done = top - 1;
                longUntil = k + top;
            }
            for (uint32_t length = done + 1; length <= top; ++length) {
                const uint32_t total = base + p.charPrice[length + PRESS_MATCH_BASE];
                if (total < cost[k - begin + length]) {
                    cost[k - begin + length] = total;
                    from[k - begin + length] = {static_cast<uint16_t>(length), m.distance};
                }
            }
            done = top;
        }
    }
    std::vector<ParsedCode> codes;
    for (uint32_t k = end; k > begin;) {
        const PressMatch step = from[k - begin];
        k -= step.length;
        codes.push_back(
            {k, step.length == 1 ? LiteralCode(data[k]) : MatchCode(step.length, step.distance)});
    }
    std::reverse(codes.begin(), codes.end());
    return codes;
}

void PressEncoder::State::BestSegment(int32_t end) {
    const uint32_t count = static_cast<uint32_t>(end - pos);
    CollectMatches(end);
    const std::vector<ParsedCode> codes = Parse(0, count, prices);

    // Candidate cuts fall on the first code at or after each piece boundary.
    std::vector<PressCode> plain;
    std::vector<size_t> candidates;
    plain.reserve(codes.size());
    for (const ParsedCode& c : codes) plain.push_back(c.code);
    uint32_t boundary = SPLIT_PIECE;
    for (size_t i = 0; i < codes.size(); ++i)
        if (codes[i].start >= boundary) {
            candidates.push_back(i);
            while (boundary <= codes[i].start) boundary += SPLIT_PIECE;
        }
    const std::vector<size_t> cuts = ChooseBlockCuts(plain.data(), plain.size(), candidates);

    for (size_t b = 0; b + 1 < cuts.size(); ++b) {
        const size_t first = cuts[b];
        const size_t last = cuts[b + 1];
        const uint32_t begin = codes[first].start;
        const uint32_t finish = last < codes.size() ? codes[last].start : count;
        EncodeBestBlock(std::vector<ParsedCode>(codes.begin() + static_cast<ptrdiff_t>(first),
                                                codes.begin() + static_cast<ptrdiff_t>(last)),
                        begin, finish);
    }
    pos = end;
}

// Parses the block again with the prices of its own codes while that makes it smaller.
void PressEncoder::State::EncodeBestBlock(std::vector<ParsedCode> codes, uint32_t begin,
                                          uint32_t end) {
    auto measure = [](const std::vector<ParsedCode>& list, BlockPlan& plan) {
        PressCodeCounts counts;
        for (const ParsedCode& c : list) counts.Add(c.code);
        return PlanBlock(counts, plan);
    };
    BlockPlan plan;
    uint64_t size = measure(codes, plan);
    for (uint32_t round = 0; round < PRICE_ROUNDS; ++round) {
        std::vector<ParsedCode> again = Parse(begin, end, PricesFromPlan(plan));
        BlockPlan againPlan;
        const uint64_t againSize = measure(again, againPlan);
        if (againSize >= size) break;
        codes.swap(again);
        plan = againPlan;
        size = againSize;
    }
    prices = PricesFromPlan(plan);
    std::vector<PressCode> plain;
    plain.reserve(codes.size());
    for (const ParsedCode& c : codes) plain.push_back(c.code);
    EmitBlock(plain.data(), plain.size());
}

PressEncoder::PressEncoder(PressLevel level, ByteSink& out, const LoaderWindow* history)
    : state(new State(level, out, history)) {}

PressEncoder::~PressEncoder() {
    delete state;
}

void PressEncoder::Write(const uint8_t* data, size_t size) {
    state->Write(data, size);
}

void PressEncoder::Finish() {
    state->Finish();
}
