// Lays out the simulated game's code and data at each edition's fixed addresses: the title
// text, the greeting instructions, the ball-count site inside the probe that runs it, the
// aiming routine, the guide bytes and
// the ball gravity. The instruction bytes are written out by hand, each with its disassembly.
#include "sim/layout.h"

#include "sim/sections.h"

#include <cstring>
#include <initializer_list>

const edition_addresses deluxe_addresses = {
    "deluxe", 0x5d675c, "Zonkel Deluxe ", 0x4a7819, 0x4a781b, 0x5d67a0,
    0x474e60, 0x649e00, 0x4754ac,         0x4754af, 0x649d80,
};

const edition_addresses nights_addresses = {
    "nights", 0x6851d0, "Zonkel Nights", 0x4bfcfe, 0x4bfd00, 0x685210,
    0x492470, 0x6c7850, 0x49968c,        0x49968f, 0x6c77cc,
};

const edition_addresses& addresses_of(game_edition edition) {
    return edition == game_edition::nights ? nights_addresses : deluxe_addresses;
}

const edition_addresses& other_addresses_of(game_edition edition) {
    return edition == game_edition::nights ? deluxe_addresses : nights_addresses;
}

namespace {

struct code_cursor {
    std::uint8_t* at;
};

code_cursor code_at(std::uintptr_t address) {
    return code_cursor{game_at(address)};
}

void put(code_cursor& code, std::initializer_list<std::uint8_t> bytes) {
    for (const auto byte : bytes) {
        *code.at++ = byte;
    }
}

// Little-endian, as the instructions' immediates and absolute addresses are.
void put_word(code_cursor& code, std::uint32_t value) {
    put(code, {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

void put_text(std::uintptr_t address, const char* text) {
    std::memcpy(game_at(address), text, std::strlen(text) + 1);
}

void lay_out_greeting(const edition_addresses& at) {
    put_text(at.own_greeting, own_greeting_text);
    auto code = code_at(at.greeting_length - 1);
    put(code, {0x6a, sizeof own_greeting_text}); // push <length with NUL>
    put(code, {0x68});                           // push <address of the greeting>
    put_word(code, static_cast<std::uint32_t>(at.own_greeting));
}

// A member routine of (float x, float y) with the object in ECX: it keeps what it got in the
// record and returns aim_result, removing its two stack arguments itself.
} // namespace

void lay_out_aim_routine(const edition_addresses& at, std::uint8_t* where) {
    const auto record = static_cast<std::uint32_t>(at.aim_record);
    code_cursor code{where};
    put(code, {0x55});             // push ebp
    put(code, {0x8b, 0xec});       // mov ebp, esp
    put(code, {0x8b, 0x45, 0x08}); // mov eax, [ebp+8]        ; x
    put(code, {0xa3});             // mov [record+8], eax
    put_word(code, record + 8);
    put(code, {0x8b, 0x45, 0x0c}); // mov eax, [ebp+0Ch]      ; y
    put(code, {0xa3});             // mov [record+12], eax
    put_word(code, record + 12);
    put(code, {0x89, 0x0d}); // mov [record], ecx
    put_word(code, record);
    put(code, {0x89, 0x15}); // mov [record+4], edx
    put_word(code, record + 4);
    put(code, {0xff, 0x05}); // inc dword ptr [record+16]
    put_word(code, record + 16);
    put(code, {0xb8}); // mov eax, aim_result
    put_word(code, aim_result);
    put(code, {0x5d});             // pop ebp
    put(code, {0xc2, 0x08, 0x00}); // ret 8
    put(code, {0xcc, 0xcc, 0xcc}); // int3 padding up to the next routine
}

namespace {

void lay_out_guide(const edition_addresses& at) {
    auto push = code_at(at.guide1 - 1);
    put(push, {0x6a, guide_default}); // push 28h
    auto add = code_at(at.guide2 - 2);
    put(add, {0x83, 0xc0, guide_default}); // add eax, 28h
}

void put_register_store(code_cursor& code, std::uint8_t modrm, std::uint32_t address) {
    put(code, {0x89, modrm}); // mov [address], reg
    put_word(code, address);
}

// The game reaches the site in the middle of its own code, with whatever its registers hold.
// board_probe stands for that code: it saves the caller's registers, puts known values in every
// register and the flags, runs straight into the site, and after it keeps what every register,
// the flags and the stack pointer hold in the probe record; then it restores the caller.
void lay_out_ball_count_site() {
    const auto record = static_cast<std::uint32_t>(board_record);
    auto code = code_at(board_probe);
    put(code, {0x60});                                             // pushad
    put(code, {0x9c});                                             // pushfd
    put_register_store(code, 0x25, record + 4 * board_esp_before); // mov [record], esp
    put(code, {0xb8});                                             // mov eax, imm32
    put_word(code, board_registers[0]);
    put(code, {0xbb}); // mov ebx, imm32
    put_word(code, board_registers[1]);
    put(code, {0xb9}); // mov ecx, imm32
    put_word(code, board_registers[2]);
    put(code, {0xba}); // mov edx, imm32
    put_word(code, board_registers[3]);
    put(code, {0xbe}); // mov esi, imm32
    put_word(code, board_registers[4]);
    put(code, {0xbf}); // mov edi, imm32
    put_word(code, board_registers[5]);
    put(code, {0xbd}); // mov ebp, imm32
    put_word(code, board_registers[6]);
    put(code, {0x68}); // push board_flags
    put_word(code, board_flags);
    put(code, {0x9d}); // popfd
    while (code.at < game_at(ball_count_site)) {
        put(code, {0x90}); // nop, up to the site
    }
    put(code, {0xb8, ball_count_default, 0x00, 0x00, 0x00}); // mov eax, 10   (the site)
    put(code, {0x9c});                                       // pushfd        (ball_count_resume)
    put(code, {0x8f, 0x05});                                 // pop [record + flags]
    put_word(code, record + 4 * board_flags_found);
    // The registers in the order of board_registers, ESP last.
    const std::uint8_t stores[] = {0x05, 0x1d, 0x0d, 0x15, 0x35, 0x3d, 0x2d};
    for (std::uint32_t i = 0; i < sizeof stores; ++i) {
        put_register_store(code, stores[i], record + 4 * (board_found + i)); // mov [record + i], reg
    }
    put_register_store(code, 0x25, record + 4 * board_esp_after); // mov [record], esp
    put(code, {0x8b, 0x25});                                      // mov esp, [record + esp before]
    put_word(code, record + 4 * board_esp_before);
    put(code, {0x9d}); // popfd
    put(code, {0x61}); // popad
    put(code, {0xc3}); // ret
}

} // namespace

bool lay_out_game_memory(game_edition edition) {
    const auto& at = addresses_of(edition);
    if (edition != game_edition::unknown) {
        put_text(at.title, at.title_text);
    }
    lay_out_greeting(at);
    lay_out_aim_routine(at, game_at(at.aim_routine));
    lay_out_guide(at);
    std::memcpy(game_at(at.ball_gravity), &ball_gravity_default, sizeof ball_gravity_default);
    lay_out_ball_count_site();
    return protect_game_sections();
}
