; ESCP2.RAS: the raster device module for Epson ESC/P2 printers, printing with ESC . raster
; graphics.
;
; Image layout and calling convention as for every raster module: jumps to ras_init, ras_end,
; ras_pixel and ras_band at offsets 0, 3, 6 and 9, the kind byte 3 at offset 12; far calls,
; arguments pushed in the order listed (a far pointer as segment, then offset), removed by the
; callee. The module keeps the caller's DS, ES, SI, DI and BP and calls the output routine with
; DS as it found it.
;
;   ras_init (output routine, settings)  keeps both; ESC @, ESC ( G (graphics mode), ESC ( U
;                                        (the vertical unit: one row at DPIV)
;   ras_end ()                            FF, then ESC @
;   ras_pixel (x, y, colour, buffer)      sets one dot in the band buffer
;   ras_band (buffer)                     prints the band as 8-row raster stripes
;
; Band buffer: one plane of 7200 bytes for each colour bit (one plane for MAXCOL 1, two for 3,
; three for 7, four for 15, one for any other value). In a plane, band row r takes `row_bytes`
; bytes from offset r * row_bytes, the leftmost dot in bit 7 of the first byte. The printed
; width is dots_across, but at most 8 * (7200 / rows of a band) dots, so a band always fits its
; plane; dots at columns from that width on, or below 0, are dropped.
;
; Printing: each 8-row stripe of the band goes out, for each plane, as ESC . 0 v h 8 nL nH and
; its 8 rows uncompressed (with ESC r and the plane's colour before it where MAXCOL is above 1:
; planes 0 to 3 print black, magenta, cyan and yellow), then CR; then ESC ( v moves the paper
; by 8 rows. Every stripe of every plane is sent, blank or not, and always with the same
; width, so that a reader that stacks the stripes of one colour (netpbm's escp2topbm) gets the
; whole page. v and h are 3600 / DPIV and 3600 / DPIH (ESC/P2's units of 1/3600 inch).

        bits 16
        cpu 8086
        org 0

%include "raster_module.inc"

        RASTER_ENTRY_TABLE

output:         dw 0, 0                 ; output routine, offset then segment
width:          dw 0                    ; printed width in dots
row_bytes:      dw 0                    ; bytes of one band row in the buffer
last_row:       dw 0                    ; last_band_row
stripes:        dw 0                    ; 8-row stripes in a band
planes:         dw 1                    ; colour planes in the buffer
colour_mode:    db 0                    ; 1 where MAXCOL is above 1
stripe_base:    dw 0                    ; work variables of ras_band
plane_base:     dw 0

ribbon:         db 0, 1, 2, 4           ; ESC r colour of planes 0 to 3

init_string:    db 14, ESC, '@', ESC, '(', 'G', 1, 0, 1, ESC, '(', 'U', 1, 0
unit:           db 50
end_string:     db 3, 0Ch, ESC, '@'
cr_string:      db 1, 0Dh
ribbon_string:  db 3, ESC, 'r', 0
feed_string:    db 7, ESC, '(', 'v', 2, 0, 8, 0
stripe_string:  db 8, ESC, '.', 0
v_density:      db 50
h_density:      db 30
                db 8
stripe_width:   dw 0
chunk:          times 256 db 0          ; counted string of up to 255 raster bytes

        SEND_ROUTINE

; 3600 / AX as a byte of 1 to 255 (0 counts as 72 dpi).
density_units:
        test ax, ax
        jnz .divide
        mov ax, 72
.divide:
        mov bx, ax
        mov ax, 3600
        xor dx, dx
        div bx
        test ax, ax
        jnz .not_zero
        inc ax
.not_zero:
        cmp ax, 255
        jbe .done
        mov ax, 255
.done:  ret

; ras_init (output routine, settings): [bp+6] settings offset, [bp+8] segment,
; [bp+10] output offset, [bp+12] segment.
ras_init:
        push bp
        mov bp, sp
        push es
        push si
        push di
        mov ax, [bp+10]
        mov [cs:output], ax
        mov ax, [bp+12]
        mov [cs:output+2], ax
        les si, [bp+6]

        xor ah, ah
        mov al, [es:si+9]               ; last_band_row
        mov [cs:last_row], ax
        inc ax                          ; rows of a band, 8 to 256
        mov bx, ax
        mov cl, 3
        shr ax, cl
        mov [cs:stripes], ax

        mov al, [es:si+11]              ; MAXCOL
        mov byte [cs:colour_mode], 0
        cmp al, 1
        jbe .one_colour
        mov byte [cs:colour_mode], 1
.one_colour:
        mov cx, 1
        cmp al, 3
        jne .not3
        mov cx, 2
.not3:  cmp al, 7
        jne .not7
        mov cx, 3
.not7:  cmp al, 15
        jne .not15
        mov cx, 4
.not15: mov [cs:planes], cx

        ; width = dots_across, within 0 .. 8 * (7200 / rows)
        xor dx, dx
        mov ax, PLANE_BYTES
        div bx
        mov cl, 3
        shl ax, cl
        mov bx, ax
        mov ax, [es:si+4]               ; dots_across, signed
        test ax, ax
        jns .positive
        xor ax, ax
.positive:
        cmp ax, bx
        jbe .width_ok
        mov ax, bx
.width_ok:
        mov [cs:width], ax
        mov [cs:stripe_width], ax
        add ax, 7
        mov cl, 3
        shr ax, cl
        mov [cs:row_bytes], ax

        mov ax, [es:si+2]               ; DPIV
        call density_units
        mov [cs:v_density], al
        mov [cs:unit], al
        mov ax, [es:si+0]               ; DPIH
        call density_units
        mov [cs:h_density], al

        mov ax, init_string
        call send
        pop di
        pop si
        pop es
        pop bp
        retf 8

; ras_end (): ejects the page and resets the printer.
ras_end:
        mov ax, end_string
        call send
        retf

; ras_pixel (x, y, colour, buffer): [bp+6] buffer offset, [bp+8] segment, [bp+10] colour,
; [bp+12] y, [bp+14] x.
ras_pixel:
        push bp
        mov bp, sp
        push es
        push di
        mov ax, [bp+14]
        cmp ax, [cs:width]              ; unsigned: columns below 0 are dropped too
        jae .done
        mov dx, [bp+12]
        cmp dx, [cs:last_row]
        ja .done
        mov cl, al
        and cl, 7
        mov bl, 80h
        shr bl, cl                      ; the dot's bit
        mov cl, 3
        shr ax, cl
        mov di, ax                      ; byte in the row
        mov ax, dx
        mul word [cs:row_bytes]
        add di, ax
        SET_DOT_IN_PLANES

; ras_band (buffer): [bp+6] buffer offset, [bp+8] segment.
ras_band:
        push bp
        mov bp, sp
        push es
        push si
        push di
        mov es, [bp+8]
        mov ax, [bp+6]
        mov [cs:stripe_base], ax
        mov cx, [cs:stripes]
        jcxz .done                      ; a band of fewer than 8 rows holds no stripe
.stripe:
        push cx
        cmp word [cs:width], 0
        je .feed                        ; nothing printable across
        mov ax, [cs:stripe_base]
        mov [cs:plane_base], ax
        xor bx, bx                      ; plane number
.plane: cmp byte [cs:colour_mode], 0
        je .raster
        mov al, [cs:ribbon+bx]
        mov [cs:ribbon_string+3], al
        mov ax, ribbon_string
        call send
.raster:
        push bx
        call send_stripe
        pop bx
        mov ax, [cs:plane_base]
        add ax, PLANE_BYTES
        mov [cs:plane_base], ax
        inc bx
        cmp bx, [cs:planes]
        jb .plane
.feed:  mov ax, feed_string
        call send
        mov ax, [cs:row_bytes]
        mov cl, 3
        shl ax, cl
        add [cs:stripe_base], ax
        pop cx
        loop .stripe
.done:  pop di
        pop si
        pop es
        pop bp
        retf 4

; Sends ESC . 0 v h 8 nL nH and the 8 rows from ES:[plane_base], then CR.
send_stripe:
        mov ax, stripe_string
        call send
        mov si, [cs:plane_base]
        mov dx, [cs:row_bytes]
        mov cl, 3
        shl dx, cl                      ; 8 rows
.chunk: mov cx, dx
        cmp cx, 255
        jbe .sized
        mov cx, 255
.sized: sub dx, cx
        mov [cs:chunk], cl
        mov di, chunk+1
.copy:  mov al, [es:si]
        mov [cs:di], al
        inc si
        inc di
        loop .copy
        mov ax, chunk
        call send
        test dx, dx
        jnz .chunk
        mov ax, cr_string
        call send
        ret
