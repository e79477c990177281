; Guest loops for the scheduler's exits, each reached through a jump table
; at $8000 (the tests start slices there):
;   $8000 idle:      BRA to itself (reads only ROM, writes nothing)
;   $8003 poll:      LDA $4212 / BRA back (a volatile read every pass)
;   $8006 count:     INX / BRA back (the state never repeats in the window)
;   $8009 wait:      WAI / BRA back
;   $800C store:     INC $30 / BRA back (a write every pass)
; and, reached directly (after the other loops' code):
;   $8020 settle:    X counts down from 40, then the idle loop (quiescent
;                    only once the count is done, 85 instructions in)
;   $802A vblank:    waits for vblank, calls on (a write), then spins on
;                    BIT $4210 (not a volatile register); the first pass
;                    sees the vblank flag (which the read clears), makes one
;                    volatile read and comes back with the same registers:
;                    the state before that read must not count as a repeat
.p816
.include "header.inc"

.segment "CODE"
start:
    jmp idle
    jmp poll
    jmp count
    jmp wait
    jmp store

idle:
    bra idle
poll:
    lda $4212
    bra poll
count:
    inx
    bra count
wait:
    wai
    bra wait
store:
    inc $30
    bra store
settle:
    sep #$10
    .i8
    ldx #40
:   dex
    bne :-
    bra idle

nmi:
irq:
    rti
vblank:
    sep #$20
    .a8
:   lda $4212           ; volatile: the wait is never quiescent
    bpl :-
    jsr @fresh          ; a write: the spin starts a stretch of its own
@fresh:
    bit $0010           ; the read below then sees a value already seen
    lda #$02            ; BIT then leaves Z clear on either flag value
    rep #$C2            ; N, V and Z clear, as BIT leaves them without the flag
@spin:
    bit $4210
    bmi @once
    bra @spin
@once:
    bit $0010           ; low WRAM: a volatile read
    rep #$C2
    bra @spin

CART_HEADER "RT LOOPS", $20, $05, $03
CART_VECTORS start, nmi, irq
