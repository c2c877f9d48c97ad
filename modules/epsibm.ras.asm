; EPSIBM.RAS: the raster device module for Epson ESC/P 9-pin dot-matrix printers.
;
; Image layout: jumps to ras_init, ras_end, ras_pixel and ras_band at offsets 0, 3, 6 and 9,
; and the kind byte 3 at offset 12. Every entry is called far with its arguments pushed in the
; order listed (a far pointer as segment, then offset) and removes them on return. The module
; keeps the caller's DS, ES, SI, DI and BP, and calls the output routine with DS as it found it.
;
;   ras_init (output routine, settings)  keeps both, works out the page geometry, sends ESC @
;   ras_end ()                            ejects the page with FF
;   ras_pixel (x, y, colour, buffer)      sets one dot in the band buffer
;   ras_band (buffer)                     prints the band, one 8-row pass at a time
;
; Band buffer: one plane of 7200 bytes for each colour bit (one plane for MAXCOL 1, two for 3,
; three for 7, four for 15, one for any other value). In a plane, pass k (band rows 8k to
; 8k + 7) takes `width` bytes from offset k * width, one byte per column, bit 7 the top pin.
; width is dots_across, but at most 7200 divided by the passes of a band, so a band always fits
; its plane; dots at columns from width on, or below 0, are dropped.
;
; Printing a pass: for each plane that holds a dot, ESC r with the plane's ribbon colour (only
; where MAXCOL is above 1; planes 0 to 3 print black, magenta, cyan and yellow), then a bit
; image line ESC * m n1 n2 up to the last column that holds a dot, then CR. At 240 dpi the
; printer cannot fire a pin in two adjacent columns, so the line goes twice over the same
; place: the even columns, CR, the odd columns, CR. After the planes, ESC J moves the paper
; by the pass's height, 8 rows at DPIV, in 1/216 inch (24 for DPIV 72), carrying the remainder
; over so that rounding never adds up.
;
; Density by DPIH: 60, 72, 80, 90, 120, 144 and 240 dpi select ESC * 0, 5, 4, 6, 1, 7 and 3;
; another value takes the listed density just below it (60 for anything smaller).

        bits 16
        cpu 8086
        org 0

%include "raster_module.inc"

        RASTER_ENTRY_TABLE

output:         dw 0, 0                 ; output routine, offset then segment
width:          dw 0                    ; columns of a pass in the buffer (and on paper)
last_row:       dw 0                    ; last_band_row
passes:         dw 0                    ; 8-row passes in a band
planes:         dw 1                    ; colour planes in the buffer
colour_mode:    db 0                    ; 1 where MAXCOL is above 1
split:          db 0                    ; 1 at 240 dpi: even and odd columns apart
density:        db 0                    ; m of ESC * m
dpiv:           dw 72
advance_rest:   dw 0                    ; remainder of the paper advance, in 1/(216 DPIV) inch
plane_base:     dw 0                    ; work variables of ras_band
pass_base:      dw 0
line_columns:   dw 0
phase:          db 0

; DPIH and the m of ESC * m, in ascending DPIH.
density_table:  dw 60, 0, 72, 5, 80, 4, 90, 6, 120, 1, 144, 7, 240, 3
DENSITY_COUNT   equ 7
ribbon:         db 0, 1, 2, 4           ; ESC r colour of planes 0 to 3

reset_string:   db 2, ESC, '@'
eject_string:   db 1, 0Ch
cr_string:      db 1, 0Dh
black_string:   db 3, ESC, 'r', 0
ribbon_string:  db 3, ESC, 'r', 0
feed_string:    db 3, ESC, 'J', 0
image_string:   db 5, ESC, '*', 0, 0, 0
chunk:          times 256 db 0          ; counted string of up to 255 image bytes

        SEND_ROUTINE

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
        mov cl, 3
        shr ax, cl
        inc ax
        mov [cs:passes], ax

        mov al, [es:si+11]              ; MAXCOL
        mov byte [cs:colour_mode], 0
        cmp al, 1
        jbe .one_colour
        mov byte [cs:colour_mode], 1
.one_colour:
        mov bx, 1
        cmp al, 3
        jne .not3
        mov bx, 2
.not3:  cmp al, 7
        jne .not7
        mov bx, 3
.not7:  cmp al, 15
        jne .not15
        mov bx, 4
.not15: mov [cs:planes], bx

        ; width = dots_across, within 0 .. 7200 / passes
        xor dx, dx
        mov ax, PLANE_BYTES
        div word [cs:passes]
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

        ; density: the last table entry whose DPIH is not above the setting
        mov ax, [es:si+0]               ; DPIH
        mov bx, density_table
        mov dl, [cs:bx+2]               ; 60 dpi unless a later entry fits
        mov cx, DENSITY_COUNT
.scan:  cmp ax, [cs:bx]
        jb .scanned
        mov dl, [cs:bx+2]
        add bx, 4
        loop .scan
.scanned:
        mov [cs:density], dl
        mov byte [cs:split], 0
        cmp dl, 3
        jne .no_split
        mov byte [cs:split], 1
.no_split:
        mov ax, [es:si+2]               ; DPIV
        test ax, ax
        jnz .dpiv_ok
        mov ax, 72
.dpiv_ok:
        mov [cs:dpiv], ax
        mov word [cs:advance_rest], 0

        mov ax, reset_string
        call send
        pop di
        pop si
        pop es
        pop bp
        retf 8

; ras_end (): ejects the page.
ras_end:
        cmp byte [cs:colour_mode], 0
        je .eject
        mov ax, black_string
        call send
.eject: mov ax, eject_string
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
        mov cl, dl
        and cl, 7
        mov bl, 80h
        shr bl, cl                      ; the pin of the row
        mov cl, 3
        shr dx, cl                      ; the pass
        mov di, ax
        mov ax, dx
        mul word [cs:width]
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
        mov [cs:pass_base], ax
        mov cx, [cs:passes]
.pass:  push cx
        mov ax, [cs:pass_base]
        mov [cs:plane_base], ax
        xor bx, bx                      ; plane number
.plane: push bx
        call print_plane_line
        pop bx
        mov ax, [cs:plane_base]
        add ax, PLANE_BYTES
        mov [cs:plane_base], ax
        inc bx
        cmp bx, [cs:planes]
        jb .plane
        call advance_paper
        mov ax, [cs:pass_base]
        add ax, [cs:width]
        mov [cs:pass_base], ax
        pop cx
        loop .pass
        pop di
        pop si
        pop es
        pop bp
        retf 4

; Prints the pass at ES:[plane_base] of plane BX, if it holds a dot.
print_plane_line:
        mov cx, [cs:width]
        jcxz .blank
        mov di, [cs:plane_base]
        add di, cx
        dec di
        std
        xor al, al
        repe scasb                      ; back from the last column to the last dot
        cld
        je .blank
        inc cx                          ; columns up to and including the last dot
        mov [cs:line_columns], cx
        cmp byte [cs:colour_mode], 0
        je .image
        mov al, [cs:ribbon+bx]
        mov [cs:ribbon_string+3], al
        mov ax, ribbon_string
        call send
.image: mov byte [cs:phase], 0
        call send_image_line
        cmp byte [cs:split], 0
        je .done
        mov byte [cs:phase], 1
        call send_image_line
.done:  ret
.blank: cld
        ret

; Sends ESC * m n1 n2, the line_columns bytes from ES:[plane_base] (at 240 dpi only the
; columns of the current phase's parity), then CR.
send_image_line:
        mov al, [cs:density]
        mov [cs:image_string+3], al
        mov ax, [cs:line_columns]
        mov [cs:image_string+4], al
        mov [cs:image_string+5], ah
        mov ax, image_string
        call send
        mov si, [cs:plane_base]
        mov dx, [cs:line_columns]
        xor bx, bx                      ; column number, for the parity
.chunk: mov cx, dx
        cmp cx, 255
        jbe .sized
        mov cx, 255
.sized: sub dx, cx
        mov [cs:chunk], cl
        mov di, chunk+1
.copy:  mov al, [es:si]
        cmp byte [cs:split], 0
        je .keep
        mov ah, bl
        xor ah, [cs:phase]
        test ah, 1
        jz .keep
        xor al, al
.keep:  mov [cs:di], al
        inc si
        inc di
        inc bx
        loop .copy
        mov ax, chunk
        call send
        test dx, dx
        jnz .chunk
        mov ax, cr_string
        call send
        ret

; ESC J by 8 rows at DPIV: 1728 / DPIV units of 1/216 inch, the remainder carried over, in
; steps of at most 255.
advance_paper:
        mov ax, [cs:advance_rest]
        xor dx, dx
        add ax, 1728
        adc dx, 0
        div word [cs:dpiv]
        mov [cs:advance_rest], dx
.step:  test ax, ax
        jz .done
        mov cx, ax
        cmp cx, 255
        jbe .last
        mov cx, 255
.last:  sub ax, cx
        mov [cs:feed_string+3], cl
        push ax
        mov ax, feed_string
        call send
        pop ax
        jmp .step
.done:  ret
