; A guest that watches the clock: it uploads a tiny SPC700 loop that counts on
; port 0 and echoes port 2 on port 3, then, with an H/V IRQ at line 100 dot
; 512 and the auto-joypad read on, polls in a loop: the latched H and V
; counters, $4212, the pads, both APU ports, and a word it writes to port 2
; every pass. Every pass stores what it saw in a 4 KiB ring at $7E:8000, so
; each value lands in WRAM. Counters: passes at $0020 (16-bit), IRQs at
; $0022, NMIs at $0024; the ring index at $0026.
.p816
.include "header.inc"

SPC_BASE = $0200

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$30
    .a16
    .i16
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    stz $0020
    stz $0022
    stz $0024
    stz $0026
    sep #$20
    .a8
wait_ready:                 ; the boot ROM signals $BBAA on ports 0-1
    lda $2140
    cmp #$AA
    bne wait_ready
    lda $2141
    cmp #$BB
    bne wait_ready

    ldx #SPC_BASE
    stx $2142               ; block address
    lda #$01
    sta $2141               ; a block follows
    lda #$CC
    sta $2140
wait_cc:
    cmp $2140
    bne wait_cc

    ldx #0
send:
    lda driver,x
    sta $2141
    txa
    sta $2140
wait_ack:
    cmp $2140
    bne wait_ack
    inx
    cpx #driver_end - driver
    bne send

    txa
    clc
    adc #2                  ; an index past the next expected one ends the transfer
    bne :+
    inc a
:   pha
    ldx #SPC_BASE
    stx $2142               ; entry point
    stz $2141               ; no further block
    pla
    sta $2140

    ldx #$0080
    stx $4207               ; H-IRQ at dot $80 * 4
    ldx #100
    stx $4209               ; on line 100
    lda #$B1
    sta $4200               ; NMI, H and V IRQ, auto-joypad read
    cli
    rep #$10
    ldx #$0000
poll:
    lda $2137               ; latch the counters
    lda $213C
    sta $7E8000,x
    lda $213C
    sta $7E8001,x
    lda $213D
    sta $7E8002,x
    lda $213D
    sta $7E8003,x
    lda $4212
    sta $7E8004,x
    lda $4218
    sta $7E8005,x
    lda $2140               ; the SPC700's count
    sta $7E8006,x
    lda $2143               ; its echo of port 2
    sta $7E8007,x
    rep #$20
    .a16
    inc $0020
    lda $0020
    sta $2142               ; the pass count to ports 2 and 3
    sep #$20
    .a8
    txa                     ; a little work between the reads
    eor $0020
    sta $0030
    rep #$21
    .a16
    txa
    adc #8
    and #$0FFF
    tax
    stx $0026
    sep #$20
    .a8
    bra poll

nmi:
    rep #$20
    .a16
    inc $0024
    sep #$20
    .a8
    lda $4210
    rti

irq:
    rep #$20
    .a16
    inc $0022
    sep #$20
    .a8
    lda $4211
    rti

; The SPC700 loop, uploaded to SPC_BASE.
driver:
    .byte $E8, $00          ; MOV A,#0
    .byte $BC               ; loop: INC A
    .byte $C4, $F4          ; MOV $F4,A
    .byte $F8, $F6          ; MOV X,$F6
    .byte $D8, $F7          ; MOV $F7,X
    .byte $2F, $F7          ; BRA loop
driver_end:

CART_HEADER "RT TIMING", $20, $05, $00
CART_VECTORS reset, nmi, irq
