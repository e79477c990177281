// The core's page table against the owner's callbacks: random code over a
// mixed map (read-write, read-only, callback-only and noted pages) must give
// the same registers, memory, cycles and bus bookkeeping as the same code
// served by callbacks alone, with the owner seeing the same counts, open-bus
// byte and bus address at every call it gets during a step. The program
// counter starts near page ends, so operands straddle pages.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "console/cpu65816.h"

namespace {

constexpr uint32_t kSpeedBase = 6;

uint8_t page_speed(uint32_t page) { return static_cast<uint8_t>(kSpeedBase + (page & 3)); }

enum class PageKind { Plain, ReadOnly, Owner, Noted };

PageKind kind_of(uint32_t page) {
    if (page % 5 == 3) return PageKind::Owner;
    if (page % 7 == 2) return PageKind::Noted;
    if (page % 3 == 1) return PageKind::ReadOnly;
    return PageKind::Plain;
}

// What the owner can see when the core calls it.
struct View {
    char kind;  // 'r', 'w' or 'n' (noted read)
    uint32_t address;
    uint8_t value;
    uint64_t accesses;
    uint64_t master;
    uint64_t writes;
    uint8_t open_bus;
    uint32_t bus_address;
    uint8_t opcode;   // the core's, and whether it has fetched it this step
    uint8_t fetched;
    bool operator==(const View& o) const {
        return kind == o.kind && address == o.address && value == o.value && accesses == o.accesses &&
               master == o.master && writes == o.writes && open_bus == o.open_bus && bus_address == o.bus_address &&
               opcode == o.opcode && fetched == o.fetched;
    }
};

// 64 KiB mirrored over the whole 24-bit space.
struct Owner {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000);
    Cpu65816* cpu = nullptr;
    bool paged = false;
    uint64_t accesses = 0;  // the owner's own count
    uint64_t master = 0;
    uint64_t writes = 0;
    uint8_t open_bus = 0;
    uint32_t bus_address = 0;
    std::vector<View> views;
    std::vector<CpuPage> pages = std::vector<CpuPage>(kCpuPageCount);

    uint64_t total_accesses() const { return accesses + (paged ? cpu->page_accesses : 0); }
    uint64_t total_master() const { return master + (paged ? cpu->page_master : 0); }
    uint64_t total_writes() const { return writes + (paged ? cpu->page_writes : 0); }
    View view(char kind, uint32_t address, uint8_t value) const {
        return {kind,          address,        value,       total_accesses(), total_master(), total_writes(),
                open_bus,      bus_address,    cpu->opcode, cpu->fetched};
    }
    void count(uint32_t address, uint8_t value) {
        accesses++;
        master += page_speed(address >> 12);
        open_bus = value;
        bus_address = address & 0xFFFFFF;
    }
};

uint8_t owner_read(void* context, uint32_t address) {
    Owner* o = static_cast<Owner*>(context);
    // The unpaged owner logs the reads the paged one notes, in the same
    // place of the sequence: after the access is counted.
    uint8_t value = o->bytes[address & 0xFFFF];
    const bool noted = kind_of((address >> 12) & 0xFFF) == PageKind::Noted;
    if (o->paged || !noted) o->views.push_back(o->view('r', address, value));
    o->count(address, value);
    if (!o->paged && noted) o->views.push_back(o->view('n', address & 0xFFFFFF, value));
    return value;
}

void owner_write(void* context, uint32_t address, uint8_t value) {
    Owner* o = static_cast<Owner*>(context);
    o->views.push_back(o->view('w', address, value));
    o->bytes[address & 0xFFFF] = value;
    o->count(address, value);
    o->writes++;
}

void owner_note(void* context, uint32_t address, uint8_t value) {
    Owner* o = static_cast<Owner*>(context);
    o->views.push_back(o->view('n', address, value));
}

void build_pages(Owner* o) {
    for (uint32_t page = 0; page < kCpuPageCount; ++page) {
        CpuPage& p = o->pages[page];
        p.data = o->bytes.data() + ((page & 0xF) << 12);
        p.speed = page_speed(page);
        switch (kind_of(page)) {
            case PageKind::Plain: p.flags = kCpuPageRead | kCpuPageWrite; break;
            case PageKind::ReadOnly: p.flags = kCpuPageRead; break;
            case PageKind::Owner: p.flags = 0; break;
            case PageKind::Noted: p.flags = kCpuPageRead | kCpuPageWrite | kCpuPageNote; break;
        }
    }
}

// The registers an instruction can change, and what the step reported.
void expect_same_core(const Cpu65816* a, const Cpu65816* b, const char* where) {
    EXPECT_EQ(0, std::memcmp(&a->acc, &b->acc, kCpuStateBlockSize)) << where;
    EXPECT_EQ(a->opcode, b->opcode) << where;
    EXPECT_EQ(a->fetched, b->fetched) << where;
    EXPECT_EQ(a->step_cycles, b->step_cycles) << where;
}

// Two owners of one memory image: `plain` serves every access through its
// callbacks, `paged` through its page table first. ready() is false when a
// core could not be made.
struct Pair {
    Owner plain;
    Owner paged;
    explicit Pair(const std::vector<uint8_t>& image) {
        paged.paged = true;
        plain.bytes = image;
        paged.bytes = image;
        build_pages(&paged);
        plain.cpu = cpu_create(&plain, owner_read, owner_write);
        paged.cpu = cpu_create(&paged, owner_read, owner_write);
        if (!ready()) return;
        paged.cpu->pages = paged.pages.data();
        paged.cpu->page_open_bus = &paged.open_bus;
        paged.cpu->page_bus_address = &paged.bus_address;
        paged.cpu->note_read = owner_note;
        for (Cpu65816* cpu : cores()) cpu_set_brk_report(cpu, false);
    }
    ~Pair() {
        cpu_destroy(plain.cpu);
        cpu_destroy(paged.cpu);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;
    bool ready() const { return plain.cpu != nullptr && paged.cpu != nullptr; }
    std::array<Cpu65816*, 2> cores() const { return {plain.cpu, paged.cpu}; }
};

// The calls the paged owner must get: those for its own pages and the noted
// reads, each seeing what the unpaged owner saw at the same access.
std::vector<View> expected_paged_calls(const Owner& plain) {
    std::vector<View> expected;
    for (const View& v : plain.views) {
        const PageKind k = kind_of((v.address >> 12) & 0xFFF);
        if (v.kind == 'n' || k == PageKind::Owner || (v.kind == 'w' && k == PageKind::ReadOnly))
            expected.push_back(v);
    }
    return expected;
}

// One step on both cores, compared: cycles, registers, the access sums, the
// bus, memory and the owner's calls.
void step_and_compare(Pair& pair, const char* where) {
    const uint32_t a = cpu_run_opcode(pair.plain.cpu);
    const uint32_t b = cpu_run_opcode(pair.paged.cpu);
    EXPECT_EQ(a, b) << where;
    expect_same_core(pair.plain.cpu, pair.paged.cpu, where);
    EXPECT_EQ(pair.plain.total_accesses(), pair.paged.total_accesses()) << where;
    EXPECT_EQ(pair.plain.total_master(), pair.paged.total_master()) << where;
    EXPECT_EQ(pair.plain.total_writes(), pair.paged.total_writes()) << where;
    EXPECT_EQ(pair.plain.open_bus, pair.paged.open_bus) << where;
    EXPECT_EQ(pair.plain.bus_address, pair.paged.bus_address) << where;
    EXPECT_EQ(pair.plain.bytes, pair.paged.bytes) << where;
    EXPECT_TRUE(expected_paged_calls(pair.plain) == pair.paged.views) << where;
}

// Fixed registers for a one-step case: code in bank $10, data bank $7E, D
// on a page of its own; the index values fit the index width.
void start_at(Cpu65816* cpu, uint16_t pc, uint16_t stack, bool acc8, bool index8) {
    cpu->pc = pc;
    cpu->program_bank = 0x10;
    cpu->data_bank = 0x7E;
    cpu->stack = stack;
    cpu->direct_page = 0x2100;
    cpu->acc = 0x1234;
    cpu->index_x = index8 ? 0x56 : 0x5678;
    cpu->index_y = index8 ? 0x9A : 0x9ABC;
    cpu->acc8 = acc8;
    cpu->index8 = index8;
}

TEST(CorePages, PagesAndCallbacksAgreeOnRandomCode) {
    std::mt19937 rng(20261231);
    int steps_run = 0;
    std::vector<uint8_t> image(0x10000);
    for (int program = 0; program < 300; ++program) {
        for (auto& b : image) b = static_cast<uint8_t>(rng());
        Pair pair(image);
        ASSERT_TRUE(pair.ready());
        Owner& plain = pair.plain;
        Owner& paged = pair.paged;

        // Random registers and widths; PC just short of a page end, so the
        // first operands cross it.
        const uint8_t bank = static_cast<uint8_t>(rng());
        const uint16_t pc = static_cast<uint16_t>(((rng() & 0xF) << 12) | (0x1000 - 1 - (program % 4)));
        const uint8_t p = static_cast<uint8_t>(rng());
        const bool emulation = (program % 5) == 0;
        for (Owner* o : {&plain, &paged}) {
            Cpu65816* cpu = o->cpu;
            std::mt19937 regs(static_cast<uint32_t>(program));
            cpu->acc = static_cast<uint16_t>(regs());
            cpu->index_x = static_cast<uint16_t>(regs());
            cpu->index_y = static_cast<uint16_t>(regs());
            cpu->stack = static_cast<uint16_t>(regs());
            cpu->direct_page = static_cast<uint16_t>(program % 3 == 0 ? 0 : regs());
            cpu->data_bank = static_cast<uint8_t>(regs());
            cpu->program_bank = bank;
            cpu->pc = pc;
            cpu->negative = (p >> 7) & 1;
            cpu->overflow = (p >> 6) & 1;
            cpu->acc8 = (p >> 5) & 1;
            cpu->index8 = (p >> 4) & 1;
            cpu->decimal = (p >> 3) & 1;
            cpu->irq_disable = (p >> 2) & 1;
            cpu->zero = (p >> 1) & 1;
            cpu->carry = p & 1;
            cpu->emulation = emulation;
            if (emulation) {
                cpu->acc8 = cpu->index8 = 1;
                cpu->stack = static_cast<uint16_t>(0x0100 | (cpu->stack & 0xFF));
            }
            if (cpu->index8) {
                cpu->index_x &= 0xFF;
                cpu->index_y &= 0xFF;
            }
        }

        for (int step = 0; step < 200; ++step) {
            // Now and then an interrupt request, the same on both.
            if (step % 61 == 60) plain.cpu->nmi_pending = paged.cpu->nmi_pending = 1;
            if (step % 37 == 36) plain.cpu->irq_pending = paged.cpu->irq_pending = 1;
            const uint32_t cycles_plain = cpu_run_opcode(plain.cpu);
            const uint32_t cycles_paged = cpu_run_opcode(paged.cpu);
            ++steps_run;
            char where[64];
            std::snprintf(where, sizeof where, "program %d step %d", program, step);
            ASSERT_EQ(cycles_plain, cycles_paged) << where;
            expect_same_core(plain.cpu, paged.cpu, where);
            ASSERT_EQ(plain.total_accesses(), paged.total_accesses()) << where;
            ASSERT_EQ(plain.total_master(), paged.total_master()) << where;
            ASSERT_EQ(plain.total_writes(), paged.total_writes()) << where;
            ASSERT_EQ(plain.open_bus, paged.open_bus) << where;
            ASSERT_EQ(plain.bus_address, paged.bus_address) << where;
            if (HasFailure()) break;
        }
        EXPECT_EQ(plain.bytes, paged.bytes) << "program " << program;

        const std::vector<View> expected = expected_paged_calls(plain);
        ASSERT_EQ(expected.size(), paged.views.size()) << "program " << program;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_TRUE(expected[i] == paged.views[i]) << "program " << program << " call " << i << " at $"
                                                       << std::hex << expected[i].address;
        if (HasFailure()) return;
    }
    EXPECT_GT(steps_run, 50000);
}

// Every opcode in every width pair, with its operand running off the end of
// a page by 0 to 3 bytes into an owner page and into a plain one: one step
// each, paged against unpaged.
TEST(CorePages, EveryOpcodeAcrossAPageEnd) {
    std::mt19937 rng(7);
    std::vector<uint8_t> image(0x10000);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    for (int opcode = 0; opcode < 256; ++opcode) {
        for (int widths = 0; widths < 4; ++widths) {
            for (uint32_t at = 0; at < 8; ++at) {
                const uint32_t back = 1 + (at & 3);
                const uint32_t page_end = at < 4 ? 0x2000 : 0xB000;
                const uint16_t pc = static_cast<uint16_t>(page_end - back);
                const uint8_t random_byte = image[pc];
                image[pc] = static_cast<uint8_t>(opcode);
                Pair pair(image);
                ASSERT_TRUE(pair.ready());
                for (Cpu65816* cpu : pair.cores()) start_at(cpu, pc, 0x1FF0, (widths >> 1) & 1, widths & 1);
                // Code on a plain page; the next one the owner's ($10:2000)
                // or plain ($10:B000).
                ASSERT_EQ(PageKind::Plain, kind_of(0x101));
                ASSERT_EQ(PageKind::Owner, kind_of(0x102));
                ASSERT_EQ(PageKind::Plain, kind_of(0x10A));
                ASSERT_EQ(PageKind::Plain, kind_of(0x10B));
                char where[64];
                std::snprintf(where, sizeof where, "opcode $%02X widths %d pc $%04X", opcode, widths, pc);
                step_and_compare(pair, where);
                image[pc] = random_byte;
                if (HasFailure()) return;
            }
        }
    }
}

// Every opcode in every width pair and decimal mode, with its data word
// starting at the last byte of a plain page whose next page is the owner's:
// the high byte must go through the owner. D, S and the operand bytes are
// set so that the direct-page, stack-relative, absolute and long modes all
// land on $00:CFFF (X, Y and DB zero).
TEST(CorePages, DataWordAcrossAPageEnd) {
    ASSERT_EQ(PageKind::Plain, kind_of(0x00C));
    ASSERT_EQ(PageKind::Owner, kind_of(0x00D));
    ASSERT_EQ(PageKind::Plain, kind_of(0x10B));
    std::mt19937 rng(11);
    std::vector<uint8_t> image(0x10000);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    for (int opcode = 0; opcode < 256; ++opcode) {
        for (int mode = 0; mode < 8; ++mode) {
            const uint16_t pc = 0xB100;
            image[pc] = static_cast<uint8_t>(opcode);
            image[pc + 1] = 0xFF;
            image[pc + 2] = 0xCF;
            image[pc + 3] = 0x00;
            Pair pair(image);
            ASSERT_TRUE(pair.ready());
            for (Cpu65816* cpu : pair.cores()) {
                cpu->pc = pc;
                cpu->program_bank = 0x10;
                cpu->data_bank = 0;
                cpu->stack = 0xCF00;
                cpu->direct_page = 0xCF00;
                cpu->acc = 0x1234;
                cpu->index_x = 0;
                cpu->index_y = 0;
                cpu->acc8 = (mode >> 1) & 1;
                cpu->index8 = mode & 1;
                cpu->decimal = (mode >> 2) & 1;
            }
            char where[64];
            std::snprintf(where, sizeof where, "opcode $%02X mode %d", opcode, mode);
            step_and_compare(pair, where);
            if (HasFailure()) return;
        }
    }
}

// A core without a table serves everything through the callbacks, from the
// first step on, and gets the empty table in place.
TEST(CorePages, NoTableMeansCallbacksOnly) {
    Owner o;
    o.bytes[0xFFFC] = 0x00;
    o.bytes[0xFFFD] = 0x80;
    o.bytes[0x8000] = 0xEA;  // NOP
    o.cpu = cpu_create(&o, owner_read, owner_write);
    ASSERT_NE(o.cpu, nullptr);
    cpu_reset(o.cpu);
    EXPECT_NE(o.cpu->pages, nullptr);
    EXPECT_EQ(2u, o.accesses);
    EXPECT_EQ(2u, cpu_run_opcode(o.cpu));
    EXPECT_EQ(3u, o.accesses);
    EXPECT_EQ(0u, o.cpu->page_accesses);
    EXPECT_EQ(0x8001, o.cpu->pc);
    cpu_destroy(o.cpu);
}

// Instructions that push or pull a word, with S at every place near the
// ends of pages of each kind (and at the ends of page 1 in emulation, where
// S wraps within it): paged against unpaged, one step each.
TEST(CorePages, StackWordsAtPageEnds) {
    const uint8_t opcodes[] = {
        0x20, 0xFC, 0x22, 0x60, 0x6B, 0x40, 0x00, 0x02, 0xF4, 0xD4,
        0x62, 0x0B, 0x2B, 0x48, 0x68, 0xDA, 0xFA, 0x5A, 0x7A,
    };
    std::vector<uint16_t> native_stacks = {0x0000, 0x0001, 0xFFFF, 0xFFFE};
    for (uint32_t end = 0x1000; end < 0x10000; end += 0x1000)
        for (int offset = -2; offset <= 1; ++offset) native_stacks.push_back(static_cast<uint16_t>(end + offset));
    const std::vector<uint16_t> emulation_stacks = {0x0100, 0x0101, 0x01FF, 0x01FE, 0x0180};
    std::mt19937 rng(13);
    std::vector<uint8_t> image(0x10000);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    for (bool emulation : {false, true}) {
        for (uint16_t stack : emulation ? emulation_stacks : native_stacks) {
            for (uint8_t opcode : opcodes) {
                const uint16_t pc = 0xB100;
                image[pc] = opcode;
                Pair pair(image);
                ASSERT_TRUE(pair.ready());
                for (Cpu65816* cpu : pair.cores()) {
                    start_at(cpu, pc, stack, emulation, emulation);
                    cpu->emulation = emulation;
                }
                char where[64];
                std::snprintf(where, sizeof where, "opcode $%02X S $%04X emulation %d", opcode, stack, emulation);
                step_and_compare(pair, where);
                if (HasFailure()) return;
            }
        }
    }
}

}  // namespace
