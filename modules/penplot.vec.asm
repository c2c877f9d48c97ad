; PENPLOT.VEC: the vector device module for HP-GL pen plotters.
;
; Image layout: a jump to vec_init at offset 0, a jump to vec_plot at offset 3 and the kind
; byte 2 at offset 6. Both entries are called far with their arguments pushed in the order
; listed (a far pointer as segment, then offset) and remove them on return. The module keeps
; the caller's DS, SI, DI and BP, and calls the output routine with DS as it found it.
;
;   vec_init (init string, output routine): keeps the output routine, sends the init string.
;   vec_plot (x, y, prefix): sends the prefix, then the point as "x,y" in unsigned decimal.
;
; vec_plot runs once per plotted point, so it is written for few instructions: the point is
; built around a fixed comma, x right-aligned before it and y after it, so every digit store
; has a fixed address and the counted string simply starts where x does. Digits come two at a
; time from a table of the pairs "00".."99", indexed by twice the pair's value; dividing twice
; the value by 200 gives the upper digits and that index in one DIV. There is a straight-line
; path for each digit count of y, each followed by its own copy of the x code, so the length
; of the string is a constant on every path.

        bits 16
        cpu 8086
        org 0

        jmp near vec_init
        jmp near vec_plot
        db 2                            ; kind: vector module

output: dw 0, 0                         ; output routine, offset then segment
return: dw 0, 0                         ; vec_plot's return address, offset then segment

; The point: up to five digits of x and the count byte before the comma, up to five digits
; of y after it.
        times 6 db 0
comma:  db ','
        times 5 db 0

pairs:
%assign n 0
%rep 100
        db '0' + n / 10, '0' + n % 10
%assign n n + 1
%endrep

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

; Digit writers: AX holds the value (which has exactly that many digits), BH is 0 and CL is
; 200. They leave AX, BL and DX changed.
%macro put1 1
        add al, '0'
        mov [cs:%1], al
%endmacro

%macro put2 1
        shl ax, 1
        mov bx, ax
        mov ax, [cs:bx+pairs]
        mov [cs:%1], ax
%endmacro

%macro put3 1
        shl ax, 1
        div cl                          ; AL: hundreds, AH: twice the last two digits
        mov bl, ah
        mov dx, [cs:bx+pairs]
        mov [cs:%1+1], dx
        add al, '0'
        mov [cs:%1], al
%endmacro

%macro put4 1
        shl ax, 1
        div cl                          ; AL: first two digits, AH: twice the last two
        mov bl, ah
        mov dx, [cs:bx+pairs]
        mov [cs:%1+2], dx
        mov bl, al
        add bl, bl
        mov ax, [cs:bx+pairs]
        mov [cs:%1], ax
%endmacro

%macro put5 1
        xor dx, dx
        shl ax, 1
        rcl dx, 1
        mov bl, 200
        div bx                          ; AX: first three digits, DX: twice the last two
        mov bl, dl
        mov dx, [cs:bx+pairs]
        mov [cs:%1+3], dx
        put3 %1
%endmacro

; Calls %1 (a digit count n, 1 to 5) with the digit count of AX, a value from 0 to 65535;
; the same dispatch under two names, one for y and one for the x inside each y path.
%macro digits_of_y 1
        cmp ax, 1000
        jb %%below1000
        cmp ax, 10000
        jae %%five
        %1 4
%%five:
        %1 5
%%below1000:
        cmp ax, 100
        jb %%below100
        %1 3
%%below100:
        cmp ax, 10
        jb %%one
        %1 2
%%one:
        %1 1
%endmacro

%macro digits_of_x 1
        cmp ax, 1000
        jb %%below1000
        cmp ax, 10000
        jae %%five
        %1 4
%%five:
        %1 5
%%below1000:
        cmp ax, 100
        jb %%below100
        %1 3
%%below100:
        cmp ax, 10
        jb %%one
        %1 2
%%one:
        %1 1
%endmacro

; One path of x: writes x from AX (%1 digits) before the comma and sends the point, whose y
; (LEN_Y digits) is already written.
%macro x_case 1
        put%1 comma-%1
        mov byte [cs:comma-%1-1], %1+1+LEN_Y
        push cs
        mov ax, comma-%1-1
        push ax
        call far [cs:output]
        jmp far [cs:return]
%endmacro

%macro y_case 1
        put%1 comma+1
  %assign LEN_Y %1
        pop ax                          ; x
        digits_of_x x_case
%endmacro

; Entered with the return address on top and the prefix pointer under it: that pointer is
; the output routine's argument as it stands, and the routine removes it. The return address
; is kept aside and the arguments are popped, so the exit is a far jump to it.
vec_plot:
        pop word [cs:return]
        pop word [cs:return+2]
        call far [cs:output]            ; the prefix
        xor bx, bx
        mov cl, 200
        pop ax                          ; y
        digits_of_y y_case
