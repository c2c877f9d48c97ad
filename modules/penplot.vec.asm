; PENPLOT.VEC: the vector device module for HP-GL pen plotters.
;
; Image layout: a jump to vec_init at offset 0, a jump to vec_plot at offset 3 and the kind
; byte 2 at offset 6. Both entries are called far with their arguments pushed in the order
; listed (a far pointer as segment, then offset) and remove them on return. The module keeps
; the caller's DS, SI, DI and BP, and calls the output routine with DS as it found it.
;
;   vec_init (init string, output routine): keeps the output routine, sends the init string.
;   vec_plot (x, y, prefix): sends the prefix, then the point as "x,y" in unsigned decimal.

        bits 16
        cpu 8086
        org 0

        jmp near vec_init
        jmp near vec_plot
        db 2                            ; kind: vector module

output: dw 0, 0                         ; output routine, offset then segment
point:  times 12 db 0                   ; counted string "x,y", at most "65535,65535"

; Stack after the entry's PUSH BP: [bp+2] return address (4 bytes), then the arguments,
; the last pushed nearest.
vec_init:
        push bp
        mov bp, sp
        mov ax, [bp+6]                  ; output routine offset
        mov [cs:output], ax
        mov ax, [bp+8]                  ; output routine segment
        mov [cs:output+2], ax
        push word [bp+12]               ; init string segment
        push word [bp+10]               ; init string offset
        call far [cs:output]
        pop bp
        retf 8

vec_plot:
        push bp
        mov bp, sp
        push si
        push di
        push word [bp+8]                ; prefix segment
        push word [bp+6]                ; prefix offset
        call far [cs:output]
        mov di, point+1
        mov ax, [bp+12]                 ; x
        call put_decimal
        mov byte [cs:di], ','
        inc di
        mov ax, [bp+10]                 ; y
        call put_decimal
        mov ax, di
        sub ax, point+1
        mov [cs:point], al
        push cs
        mov ax, point
        push ax
        call far [cs:output]
        pop di
        pop si
        pop bp
        retf 8

; Writes AX in unsigned decimal at CS:DI and advances DI past it.
put_decimal:
        mov bx, 10
        xor cx, cx
.split: xor dx, dx
        div bx
        push dx
        inc cx
        test ax, ax
        jnz .split
.emit:  pop ax
        add al, '0'
        mov [cs:di], al
        inc di
        loop .emit
        ret
