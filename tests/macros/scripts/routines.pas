// Procedures and functions: value, var and const parameters, nesting, recursion.
// expect-output: swap: 2 1
// expect-output: fact: 3628800 fib: 6765
// expect-output: counter: 3 outer sees 30
// expect-output: const: abc! result-by-name: 9
// expect-output: forward: even(10)=TRUE odd(7)=TRUE
// expect-output: value copy: 5 5 var changed: 6
// expect-output: deep: 40504500
// expect-output: early exit: neg
program Routines;

procedure Swap(var a, b: Integer);
var t: Integer;
begin
  t := a; a := b; b := t;
end;

function Fact(n: Integer): Integer;
begin
  if n <= 1 then Result := 1 else Result := n * Fact(n - 1);
end;

function Fib(n: Integer): Integer;
var a, b, t, i: Integer;
begin
  a := 0; b := 1;
  for i := 1 to n do begin t := a + b; a := b; b := t; end;
  Fib := a;
end;

function Outer(Start: Integer): string;
var Count, Total: Integer;

  procedure Bump(By: Integer);
  begin
    Count := Count + 1;
    Total := Total + By;
  end;

begin
  Count := 0; Total := Start;
  Bump(5); Bump(10); Bump(15);
  Result := IntToStr(Count) + ' outer sees ' + IntToStr(Total);
end;

function Excl(const s: string): string;
begin
  Result := s + '!';
end;

function Square(x: Integer): Integer;
begin
  Square := x * x;
end;

function IsEven(n: Integer): Boolean; forward;

function IsOdd(n: Integer): Boolean;
begin
  if n = 0 then Result := False else Result := IsEven(n - 1);
end;

function IsEven(n: Integer): Boolean;
begin
  if n = 0 then Result := True else Result := IsOdd(n - 1);
end;

procedure Touch(v: Integer; var w: Integer);
begin
  v := v + 1;
  w := w + 1;
end;

function SumTo(n: Integer): Integer;
begin
  if n = 0 then Exit(0);
  Result := n + SumTo(n - 1);
end;

function Sign(n: Integer): string;
begin
  Result := 'pos';
  if n < 0 then
  begin
    Result := 'neg';
    Exit;
  end;
  Result := 'zero or pos';
end;

function B2S(v: Boolean): string;
begin
  if v then Result := 'TRUE' else Result := 'FALSE';
end;

var x, y: Integer;
begin
  x := 1; y := 2;
  Swap(x, y);
  WriteLn('swap: ', x, ' ', y);
  WriteLn('fact: ', Fact(10), ' fib: ', Fib(20));
  WriteLn('counter: ', Outer(0));
  WriteLn('const: ', Excl('abc'), ' result-by-name: ', Square(3));
  WriteLn('forward: even(10)=', B2S(IsEven(10)), ' odd(7)=', B2S(IsOdd(7)));
  x := 5; y := 5;
  Touch(x, y);
  WriteLn('value copy: ', x, ' 5 var changed: ', y);
  WriteLn('deep: ', SumTo(9000));
  WriteLn('early exit: ', Sign(-3));
end.
