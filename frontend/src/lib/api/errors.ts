/**
 * An answer that is not the JSON it should be (a proxy's HTML page, a list that ends too soon): the
 * parser's error, with the HTTP status the answer came with.
 */
export class BadAnswerError extends SyntaxError {
  readonly status: number;

  constructor(status: number, message: string) {
    super(message);
    this.status = status;
  }
}
