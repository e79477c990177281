; A still picture that the guest rebuilds every frame, for the redraw tests.
; Mode 1, BG1 filled with tile 1, sprite 0 showing tile 1 too, HDMA channel 1
; writing the fixed colour's red (added to the backdrop) in three bands from a
; table in WRAM, and a V-IRQ at line 100 that scrolls BG1 from the middle
; down. Each NMI uploads the same sources again, so the picture stays the
; same until a test changes one of them in WRAM:
;   $0100-$031F  OAM image, DMA to $2104 (sprite 0 at X $0100, Y $0101)
;   $0400-$041F  tile 1 (4 bit planes), DMA to VRAM words $0010-$001F
;   $0420-$0421  CGRAM colour 1, written through $2122
;   $0430        BG1 horizontal scroll from line 100 (written by the IRQ)
;   $0431        $2133 (SETINI), written by the NMI
;   $0432        the IRQ's line (VTIME), written by the NMI
;   $0500-$0506  the HDMA table: three bands of 48 lines, then the end
.p816
.include "header.inc"

.segment "CODE"
reset:
    sei
    clc
    xce
    rep #$10
    .i16
    sep #$20
    .a8
    ldx #$1FFF
    txs
    lda #$80
    sta $2100           ; forced blank while loading

    ; The WRAM sources from their ROM images.
    ldx #0
@tile:
    lda tile_image,x
    sta $0400,x
    inx
    cpx #32
    bne @tile
    ldx #0
@table:
    lda hdma_table,x
    sta $0500,x
    inx
    cpx #7
    bne @table
    ldx #0
    lda #$F0            ; every sprite below the picture
@oam:
    sta $0100,x
    inx
    cpx #512
    bne @oam
@oam_high:
    stz $0100,x
    inx
    cpx #544
    bne @oam_high
    lda #40
    sta $0100           ; sprite 0: X 40, Y 40, tile 1, priority 3
    sta $0101
    lda #$01
    sta $0102
    lda #$30
    sta $0103
    lda #$1F
    sta $0420           ; colour 1: red
    stz $0421
    lda #5
    sta $0430
    stz $0431
    lda #100
    sta $0432

    ; Palettes: BG palette 0 and sprite palette 0 get the same ramp.
    ldy #0
@palette:
    tya
    sta $2121
    ldx #0
@colour:
    txa
    asl
    sta $2122
    txa
    lsr
    lsr
    sta $2122
    inx
    cpx #16
    bne @colour
    cpy #128
    beq @palettes_done
    ldy #128
    bra @palette
@palettes_done:

    ; BG1: map at word $0400, characters at word $0000; every map entry tile 1.
    lda #$01
    sta $2105
    lda #$04
    sta $2107
    stz $210B
    stz $2101           ; sprites 8x8/16x16, characters at word $0000
    lda #$80
    sta $2115
    stz $2116
    lda #$04
    sta $2117
    ldx #1024
@map:
    lda #$01
    sta $2118
    stz $2119
    dex
    bne @map
    lda #$11
    sta $212C           ; BG1 and sprites on the main screen
    stz $2130
    lda #$20
    sta $2131           ; add the fixed colour to the backdrop

    ; HDMA channel 1: mode 0 to $2132 from the WRAM table.
    stz $4310
    lda #$32
    sta $4311
    lda #$00
    sta $4312
    lda #$05
    sta $4313
    stz $4314

    lda #100
    sta $4209
    stz $420A
    lda #$0F
    sta $2100
    lda #$A0            ; NMI and V-IRQ
    sta $4200
    cli
forever:
    wai
    bra forever

nmi:
    rep #$10
    .i16
    sep #$20
    .a8
    pha
    phx
    ; OAM from $0100.
    stz $2102
    stz $2103
    stz $4300
    lda #$04
    sta $4301
    ldx #$0100
    stx $4302
    stz $4304
    ldx #544
    stx $4305
    lda #$01
    sta $420B
    ; Tile 1 from $0400.
    lda #$80
    sta $2115
    ldx #$0010
    stx $2116
    lda #$01
    sta $4300
    lda #$18
    sta $4301
    ldx #$0400
    stx $4302
    stz $4304
    ldx #32
    stx $4305
    lda #$01
    sta $420B
    ; Colour 1 from $0420.
    lda #1
    sta $2121
    lda $0420
    sta $2122
    lda $0421
    sta $2122
    ; The top of BG1 unscrolled, the interlace bits, HDMA on.
    stz $210D
    stz $210D
    lda $0431
    sta $2133
    lda $0432
    sta $4209
    lda #$02
    sta $420C
    lda $4210
    plx
    pla
    rti

irq:
    sep #$20
    .a8
    pha
    lda $0430
    sta $210D
    stz $210D
    lda $4211           ; acknowledge
    pla
    rti

; Tile 1: each row a different pattern in planes 0 and 1, plane 2 set on
; the odd rows, so every row (and each field of an interlaced sprite) differs.
tile_image:
    .byte $81, $00, $42, $FF, $24, $0F, $18, $F0, $3C, $55, $66, $AA, $7E, $33, $FF, $CC
    .byte $00, $00, $FF, $00, $00, $00, $FF, $00, $00, $00, $FF, $00, $00, $00, $FF, $00
hdma_table:
    .byte 48, $21, 48, $2A, 48, $35, 0

CART_HEADER "RT STILL", $20, $05, $00
CART_VECTORS reset, nmi, irq
