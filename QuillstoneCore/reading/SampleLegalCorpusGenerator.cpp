/*
 * Builds three sample legal PDFs from clause text held in code, and lists the same text as a
 * catalogue of clauses. Three page tables feed the instrument specs, and both outputs start from
 * those specs, so the catalogue and the PDFs share their titles, paragraphs and page numbers. For
 * a PDF, each page is drawn with cairo into a memory buffer, a restricted instrument is then
 * passed through qpdf for encryption, and the result goes to disk in one atomic write. Creating
 * the corpus first clears PDFs from the target folder. The drawing code measures from the bottom
 * of the page and converts to cairo's downward axis.
 */
#include "reading/SampleLegalCorpusGenerator.h"
#include "platform/AtomicFile.h"

#include "index/DomainError.h"
#include "platform/Rgba.h"
#include "platform/Settings.h"
#include "platform/TextBlock.h"
#include "platform/UnicodeText.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quillstone {

// Joins the paragraphs with one space between them, giving the running text that the catalogue
// stores. No paragraphs give an empty string. The PDF doesn't use this: drawPage lays out the
// paragraphs one by one.
std::string ClauseBlock::combinedBody() const
{
    std::string body;
    for (const std::string& paragraph : paragraphs) {
        // Tests the text gathered so far, not the loop position, so empty leading paragraphs add
        // no space: "", "a" gives "a". An empty paragraph after some text still adds its
        // separator, so "a", "", "b" gives "a", two spaces and "b".
        if (!body.empty()) body += ' ';
        body += paragraph;
    }
    return body;
}

namespace SampleLegalCorpusGenerator {
namespace {

namespace fs = std::filesystem;

// PDF surfaces are sized in points, 72 to the inch, so 612 by 792 is US Letter, 8.5 by 11 inches.
constexpr double kPageWidth = 612;
constexpr double kPageHeight = 792;
// The left margin also serves as the right one, because the page label is placed at kPageWidth -
// kLeft minus its own width.
constexpr double kLeft = 44;
// Must stay equal to kPageWidth - 2 * kLeft: 612 - 88 = 524. Text blocks and both rules take this
// width, while the page label computes its right edge from kLeft, so changing only one of them
// puts the label out of line with the rules.
constexpr double kContentWidth = 524;
// Measured up from the bottom of the page. It leaves 12 points above the footer rule at 44, so
// body text stays off the rule and the folio line below it.
constexpr double kLowestBlockEdge = 56;

// Copying text (16) and accessibility (32); nothing else.
constexpr bool kAllowAccessibility = true;
// Passed to qpdf together with kAllowAccessibility in restrict. The other permissions are written
// out as false or none at that call, so these two constants hold everything that is granted.
constexpr bool kAllowExtract = true;

// Shortens the tables below. The arguments come in by value and are moved into the result, so the
// strings and clause vectors aren't copied again at this step.
PageContent page(int number, std::string chapter, std::vector<ClauseBlock> clauses)
{
    return PageContent{number, std::move(chapter), std::move(clauses)};
}

// Twelve pages with two clauses each. Page numbers are typed by hand and must run from 1 without
// gaps, since the footer prints them beside a total taken from the size of the vector. Number 1
// also decides which page carries the instrument title.
std::vector<PageContent> worksContractPages()
{
    // Chapter and clause numbers are plain text and follow no formula from the page: page 5 holds
    // chapter VII with clauses 14.1 and 14.2. Clause 14.2 refers to Capítulo IX, which is on page
    // 8, so renumbering a chapter means searching the paragraphs for references to it.
    return {
        page(1, "CAPÍTULO I — OBJETO CONTRACTUAL Y ALCANCE DE INGENIERÍA", {
            {"Cláusula 1.1 · Objeto del Contrato y Obra Pública Ferroviaria", {
                "LA CONTRATISTA se obliga a ejecutar, bajo su exclusiva responsabilidad técnica y a precio alzado, la construcción del Tramo Ferroviario IV, con una longitud de 38.6 kilómetros de vía doble electrificada, incluidos terraplenes, puentes y obras de drenaje, conforme al proyecto ejecutivo aprobado por LA DEPENDENCIA.",
                "El objeto comprende además el suministro e instalación de 214 postes de catenaria, dos subestaciones de tracción de 25 kV y el señalamiento provisional de los cruces, cuya entrega funcional deberá verificarse dentro de los 540 días naturales siguientes a la firma del presente instrumento."}},
            {"Cláusula 1.2 · Prelación de Anexos Técnicos y Especificaciones", {
                "En caso de discrepancia entre los documentos contractuales prevalecerá en primer término el presente contrato, después el Anexo Técnico A de especificaciones particulares, el catálogo de conceptos del Anexo B y, por último, las normas de la Secretaría vigentes al 15 de enero de 2026."}},
        }),
        page(2, "CAPÍTULO II — CONTRAPRESTACIÓN, ANTICIPO Y ESTIMACIONES", {
            {"Cláusula 2.1 · Monto Global a Precio Alzado y Moneda de Pago", {
                "El monto total del presente contrato asciende a la cantidad de $1,284,500,000.00 (mil doscientos ochenta y cuatro millones quinientos mil pesos 00/100 M.N.), más el Impuesto al Valor Agregado, suma que tiene el carácter de precio alzado y no estará sujeta a ajuste de costos.",
                "Los pagos se efectuarán exclusivamente en moneda nacional, mediante transferencia electrónica a la cuenta que LA CONTRATISTA acredite, dentro de los 20 días naturales posteriores a la autorización de cada estimación por la residencia de obra."}},
            {"Cláusula 2.2 · Otorgamiento de Anticipo y Amortización Programada", {
                "LA DEPENDENCIA otorgará un anticipo equivalente al 30% del monto contratado para la adquisición de materiales y la instalación de campamentos, previa entrega de la fianza de anticipo por la totalidad de su importe, incluido el Impuesto al Valor Agregado.",
                "El anticipo se amortizará proporcionalmente con cargo a cada una de las estimaciones, aplicando el mismo porcentaje del 30%, y el saldo pendiente deberá liquidarse íntegramente en la estimación final, sin que proceda prórroga alguna para su reintegro."}},
        }),
        page(3, "CAPÍTULO III — BITÁCORA DE OBRA Y CONTROL DE CALIDAD", {
            {"Cláusula 3.1 · Apertura y Validez de la Bitácora Oficial", {
                "La bitácora electrónica de obra se abrirá el mismo día del inicio de los trabajos, con la firma de la residencia de obra, de la superintendencia de LA CONTRATISTA y, en su caso, de la supervisión externa, asignándole el folio BEOP-2026-0417.",
                "Toda instrucción, aprobación o reporte de avance deberá asentarse en la bitácora dentro de las 48 horas siguientes al hecho que la motive; las notas no asentadas en dicho plazo carecerán de validez para efectos de reclamaciones de pago o de plazo."}},
            {"Cláusula 3.2 · Pruebas de Laboratorio y Resistencia Estructural", {
                "LA CONTRATISTA realizará, a través de un laboratorio acreditado ante la Entidad Mexicana de Acreditación, pruebas de compresión a cilindros de concreto por cada 40 metros cúbicos colados, debiendo alcanzar una resistencia mínima de 350 kg/cm² a los 28 días."}},
        }),
        page(4, "CAPÍTULO IV — CALENDARIO EJECUTIVO Y PRÓRROGAS EXCEPCIONALES", {
            {"Cláusula 4.1 · Ruta Crítica e Hitos Obligatorios de Avance", {
                "El programa ejecutivo identifica como ruta crítica la construcción de los viaductos 4-A y 4-B, cuyo avance físico deberá alcanzar el 25% al día 120, el 60% al día 300 y el 100% al día 450, contados a partir de la fecha de inicio asentada en la bitácora."}},
            {"Cláusula 4.2 · Procedimiento de Prórroga por Caso Fortuito", {
                "Cuando ocurra un caso fortuito o de fuerza mayor, LA CONTRATISTA deberá notificarlo por escrito dentro de los 5 días hábiles siguientes, acompañando las pruebas que lo acrediten; LA DEPENDENCIA resolverá en un plazo de 15 días hábiles si concede la prórroga y por cuántos días."}},
        }),
        page(5, "CAPÍTULO VII — RESPONSABILIDADES, INCUMPLIMIENTO Y PENAS CONVENCIONALES", {
            {"Cláusula 14.1 · Carácter Esencial de los Plazos del Anexo Técnico", {
                "Las partes reconocen que los plazos establecidos en el Anexo Técnico A constituyen un elemento esencial del contrato, toda vez que de su cumplimiento depende la puesta en operación del corredor ferroviario prevista para el 1 de diciembre de 2027."}},
            {"Cláusula 14.2 · Penalización por Mora en Entregables Críticos", {
                "Por cada día natural de atraso en la entrega de cualquier entregable crítico se aplicará a LA CONTRATISTA una penalización por mora equivalente al 0.5% del valor de los trabajos no ejecutados, la cual se descontará de la estimación inmediata siguiente.",
                "Si las penas acumuladas por mora alcanzan el 10% del monto contratado, LA DEPENDENCIA podrá hacer efectiva la fianza de cumplimiento por el importe total de las penalizaciones, sin perjuicio de iniciar el procedimiento de rescisión previsto en el Capítulo IX."}},
        }),
        page(6, "CAPÍTULO VIII — SEGURIDAD INDUSTRIAL, MEDIO AMBIENTE Y OBLIGACIONES LABORALES", {
            {"Cláusula 15.1 · Protocolos de Seguridad e Higiene en Frentes Activos", {
                "LA CONTRATISTA mantendrá en cada frente activo un responsable de seguridad certificado, señalización conforme a la NOM-031-STPS-2011 y equipo de protección personal para la totalidad de su plantilla, que al inicio de los trabajos se estima en 640 trabajadores."}},
            {"Cláusula 15.2 · Autonomía Patronal y Cuotas de Seguridad Social", {
                "LA CONTRATISTA será el único patrón del personal que ocupe en la ejecución de la obra y responderá de las cuotas obrero-patronales ante el Instituto Mexicano del Seguro Social, debiendo exhibir dentro de los primeros 17 días de cada mes las constancias de pago correspondientes."}},
        }),
        page(7, "CAPÍTULO VIII BIS — SEGUROS DE RESPONSABILIDAD CIVIL Y ÓRDENES DE CAMBIO", {
            {"Cláusula 16.1 · Póliza de Responsabilidad Civil y Daños a Terceros", {
                "Dentro de los 10 días naturales siguientes a la firma, LA CONTRATISTA contratará una póliza de responsabilidad civil general con suma asegurada no menor de $150,000,000.00 M.N. por evento, vigente hasta la recepción total de la obra y con LA DEPENDENCIA como beneficiaria preferente."}},
            {"Cláusula 16.2 · Aprobación Escrita de Órdenes de Cambio", {
                "Ninguna modificación al proyecto, a las especificaciones o al programa podrá ejecutarse sin orden de cambio autorizada por escrito por el titular de la residencia de obra; el importe conjunto de las órdenes de cambio no podrá exceder del 25% del monto contratado."}},
        }),
        page(8, "CAPÍTULO IX — CAUSALES DE RESCISIÓN ANTICIPADA Y TERMINACIÓN", {
            {"Cláusula 18.1 · Requerimiento Preventivo y Plazo de Subsanación", {
                "Antes de iniciar cualquier procedimiento de terminación, LA DEPENDENCIA requerirá por escrito a LA CONTRATISTA para que, en un plazo improrrogable de 15 días naturales, subsane el incumplimiento detectado o manifieste lo que a su derecho convenga y aporte las pruebas pertinentes."}},
            {"Cláusula 19.1 · Rescisión Anticipada de Pleno Derecho sin Intervención Judicial", {
                "LA DEPENDENCIA podrá declarar la rescisión anticipada del presente contrato de pleno derecho y sin necesidad de declaración judicial cuando LA CONTRATISTA suspenda injustificadamente los trabajos por más de 10 días naturales o acumule un atraso superior al 20% del programa.",
                "Declarada la rescisión anticipada, LA DEPENDENCIA tomará posesión inmediata de los frentes de obra y elaborará dentro de los 30 días naturales siguientes el finiquito correspondiente, en el que se harán efectivas las garantías y se aplicarán las penas convencionales."}},
        }),
        page(9, "CAPÍTULO X — ENTREGA-RECEPCIÓN Y FINIQUITO DE OBRA", {
            {"Cláusula 20.1 · Inspección Final y Cédula de Detalles Pendientes", {
                "Concluidos los trabajos, LA CONTRATISTA lo comunicará por escrito y LA DEPENDENCIA verificará su terminación dentro de los 15 días naturales siguientes, levantando una cédula de detalles pendientes que deberán corregirse en un plazo no mayor de 30 días naturales."}},
            {"Cláusula 20.2 · Suscripción del Finiquito y Liberación de Retenciones", {
                "Recibida la obra, las partes suscribirán el finiquito dentro de los 60 días naturales siguientes, en el que constarán los créditos a favor y en contra de cada una; las retenciones del 5% sobre estimaciones se liberarán una vez entregada la fianza de vicios ocultos."}},
        }),
        page(10, "CAPÍTULO XI — GARANTÍAS POSTERIORES Y PROPIEDAD INTELECTUAL", {
            {"Cláusula 21.1 · Responsabilidad por Vicios Ocultos y Estabilidad", {
                "LA CONTRATISTA responderá de los defectos que resulten en la obra, de los vicios ocultos y de cualquier otra responsabilidad durante un plazo de 24 meses contados a partir de la recepción, garantizándolo con una fianza equivalente al 10% del monto total ejercido."}},
            {"Cláusula 21.2 · Titularidad de Planos As-Built y Memorias de Cálculo", {
                "Los planos as-built, memorias de cálculo, modelos BIM y demás documentos técnicos generados con motivo del presente contrato serán propiedad de LA DEPENDENCIA, y LA CONTRATISTA deberá entregarlos en formato digital editable y en dos juegos impresos a la recepción de la obra."}},
        }),
        page(11, "CAPÍTULO XII — VALIDACIÓN DOCUMENTAL Y DOMICILIOS CONVENCIONALES", {
            {"Cláusula 22.1 · Validación por Firma Autógrafa y Sello Digital", {
                "El presente contrato se firma de forma autógrafa en cuatro tantos originales y, adicionalmente, mediante firma electrónica avanzada de los representantes legales, cuyos certificados digitales vigentes fueron emitidos por el Servicio de Administración Tributaria.",
                "Cada estimación, orden de cambio y acta de entrega-recepción llevará un sello digital generado con el algoritmo SHA-256, a fin de que cualquier alteración posterior del documento electrónico pueda detectarse mediante el cotejo de su huella criptográfica."}},
            {"Cláusula 22.2 · Domicilios Convencionales y Notificaciones Fehacientes", {
                "Para oír y recibir notificaciones, LA DEPENDENCIA señala el inmueble ubicado en Avenida Insurgentes Sur número 1089, Ciudad de México, y LA CONTRATISTA el de Paseo de la Reforma número 505, piso 21; todo cambio surtirá efectos 5 días hábiles después de su aviso fehaciente."}},
        }),
        page(12, "CAPÍTULO XIII — JURISDICCIÓN, ARBITRAJE Y SUSCRIPCIÓN", {
            {"Cláusula 23.1 · Solución de Controversias y Sede Arbitral", {
                "Las controversias de carácter técnico o administrativo se someterán primero a un comité de resolución integrado por tres peritos; de persistir la diferencia tras 45 días naturales, se resolverá mediante arbitraje de derecho con sede en la Ciudad de México, conforme al Código de Comercio."}},
            {"Cláusula 23.2 · Integridad del Acuerdo y Ratificación de Firmas", {
                "El presente instrumento y sus 14 anexos constituyen la totalidad del acuerdo entre las partes y sustituyen cualquier negociación previa; leído que fue y enteradas las partes de su contenido y alcance legal, lo ratifican y firman el 3 de febrero de 2026."}},
        }),
    };
}

// Six pages with two clauses each, numbered under the same rule as the contract: from 1, in order,
// with no gaps.
std::vector<PageContent> confidentialityDeedPages()
{
    // Some facts appear in more than one place and have to change together. Clause 9.2 on page 4
    // cites clauses 8.1 and 8.4 on page 3. The deed number 8,412 in clause 11.2 is also in the
    // file name and instrument title, and notary number 104 in clause 1.1 is also in the header
    // code.
    return {
        page(1, "SECCIÓN PRIMERA — PERSONALIDAD Y DEFINICIÓN DE SECRETOS INDUSTRIALES", {
            {"Cláusula 1.1 · Comparecencia y Vínculo Societario de los Otorgantes", {
                "Comparecen ante el suscrito Notario Público número 104 de la Ciudad de México los socios de Grupo Constructor Alcántara, S.A.P.I. de C.V., titulares en conjunto del 100% de las acciones del capital social, quienes acreditan su calidad con el libro de registro de accionistas."}},
            {"Cláusula 1.2 · Alcance de la Información Confidencial y Know-How", {
                "Se considera información confidencial toda aquella de naturaleza técnica, financiera, comercial o estratégica que los socios conozcan con motivo de su participación en la sociedad, incluidos procesos constructivos, listas de precios, bases de datos de clientes y propuestas de licitación.",
                "Queda comprendido en el know-how protegido el método de prefabricado de trabes postensadas desarrollado por la sociedad desde 2019, documentado en 312 fichas técnicas y amparado por la solicitud de patente MX/a/2024/008815."}},
        }),
        page(2, "SECCIÓN SEGUNDA — CUSTODIA DOCUMENTAL Y DEVOLUCIÓN DE ACERVOS", {
            {"Cláusula 2.1 · Resguardo Cifrado en Equipos Corporativos Autorizados", {
                "La información confidencial sólo podrá almacenarse en equipos corporativos inventariados, con cifrado de disco completo AES de 256 bits y autenticación de dos factores; queda prohibido su resguardo en dispositivos personales o memorias extraíbles no registradas ante el área de sistemas."}},
            {"Cláusula 2.2 · Devolución Inmediata y Destrucción Certificada", {
                "Al separarse de la sociedad, el socio deberá devolver en un plazo de 5 días hábiles todos los documentos y soportes que contengan información confidencial, y acreditar la destrucción certificada de las copias electrónicas mediante constancia emitida por un proveedor autorizado."}},
        }),
        page(3, "SECCIÓN CUARTA — PROTECCIÓN DE SECRETOS INDUSTRIALES Y CONFIDENCIALIDAD", {
            {"Cláusula 8.1 · Prohibición Absoluta de Divulgación a Terceros", {
                "Los socios se obligan a no divulgar, publicar ni transmitir a terceros, por ningún medio, la información confidencial de la sociedad, salvo requerimiento fundado y motivado de autoridad competente, del cual deberán dar aviso a los demás socios dentro de las 24 horas siguientes."}},
            {"Cláusula 8.4 · Obligación de Confidencialidad Post-Contractual y Pena Líquida", {
                "La obligación de confidencialidad subsistirá durante la vigencia de la sociedad y por un plazo adicional de 5 años contados a partir de la fecha en que el socio enajene la totalidad de sus acciones o deje de formar parte de la sociedad por cualquier causa.",
                "El incumplimiento de la confidencialidad pactada obligará al socio infractor al pago de una pena líquida de $8,500,000.00 M.N., sin perjuicio de la indemnización por los daños y perjuicios que excedan dicha cantidad y de las acciones penales que procedan."}},
        }),
        page(4, "SECCIÓN QUINTA — SOBERANÍA DE DATOS Y CONEXIÓN IA LOCAL", {
            {"Cláusula 9.1 · Prohibición de Carga en Servicios de Nube Externa", {
                "Queda estrictamente prohibido cargar, sincronizar o respaldar información confidencial en servicios de almacenamiento en nube externa, plataformas de mensajería o herramientas de traducción en línea que no hayan sido aprobadas previamente por unanimidad del consejo de administración."}},
            {"Cláusula 9.2 · Conexión IA Local y Confidencialidad Automatizada", {
                "El análisis de la información confidencial mediante herramientas de inteligencia artificial sólo podrá realizarse con modelos ejecutados localmente en equipos de la sociedad, sin transmisión de documentos a servidores de terceros y con registro de cada consulta durante 12 meses.",
                "Las respuestas que dichas herramientas generen quedan sujetas a la misma confidencialidad que los documentos de origen, y su uso fuera de la sociedad se equipara a la divulgación prohibida por la Cláusula 8.1, con las consecuencias previstas en la Cláusula 8.4."}},
        }),
        page(5, "SECCIÓN SEXTA — NO COMPETENCIA, NO CAPTACIÓN Y AUDITORÍA", {
            {"Cláusula 10.1 · Pacto Temporal de No Captación de Talento Directivo", {
                "Durante la vigencia de su participación y los 24 meses siguientes a su separación, ningún socio podrá contratar, directa o indirectamente, a directivos o ingenieros residentes de la sociedad, ni inducirlos a terminar su relación laboral con ésta."}},
            {"Cláusula 10.2 · Verificación Preventiva y Medidas Cautelares Urgentes", {
                "La sociedad podrá encargar, con aviso previo de 72 horas, una auditoría informática de los equipos asignados al socio cuando existan indicios de fuga de información, y solicitar ante el juez competente las medidas cautelares urgentes que procedan para impedir su difusión."}},
        }),
        page(6, "SECCIÓN SÉPTIMA — LEGISLACIÓN APLICABLE Y FE NOTARIAL", {
            {"Cláusula 11.1 · Sujeción a la Ley Federal de Protección a la Propiedad Industrial", {
                "Para la interpretación y cumplimiento del presente convenio, las partes se someten a la Ley Federal de Protección a la Propiedad Industrial, en particular a sus disposiciones sobre secretos industriales, y supletoriamente al Código Civil Federal y al Código de Comercio."}},
            {"Cláusula 11.2 · Lectura, Conformidad y Protocolización Notarial", {
                "Yo, el Notario, hago constar que leí el presente instrumento a los otorgantes, les expliqué su valor y consecuencias legales, y manifestaron su conformidad firmándolo el día 12 de marzo de 2026, quedando asentado en el protocolo bajo el número 8,412, volumen 231."}},
        }),
    };
}

// Five pages with two sections each. The headings say Numeral instead of Cláusula, so code that
// looks clauses up by title can't count on a single prefix across the three instruments.
std::vector<PageContent> fiscalOpinionPages()
{
    // Figures here tie in with the contract. The performance bond of $128,450,000.00 in 3.2 is 10%
    // of the $1,284,500,000.00 in contract clause 2.1, and the 24 months for hidden defects match
    // contract clause 21.1. The 14 volumes are stated in both 5.1 and 6.2. Editing one side alone
    // makes the sample documents contradict each other.
    return {
        page(1, "APARTADO PRIMERO — ALCANCE DE AUDITORÍA Y MATERIALIDAD FISCAL", {
            {"Numeral 1.1 · Objeto del Dictamen de Materialidad Corporativa", {
                "El presente dictamen tiene por objeto verificar la materialidad de las operaciones celebradas por Grupo Constructor Alcántara, S.A.P.I. de C.V. durante el ejercicio fiscal 2026, por un importe total facturado de $412,780,000.00 M.N., conforme a las normas de auditoría aplicables."}},
            {"Numeral 1.2 · Cotejo Integral de Comprobantes Fiscales CFDI 4.0", {
                "Se cotejaron 18,452 comprobantes fiscales digitales por internet en su versión 4.0 contra los registros contables y los estados de cuenta bancarios, verificando en cada uno el folio fiscal, el régimen del receptor, el uso del CFDI y la vigencia del certificado de sello digital."}},
        }),
        page(2, "APARTADO TERCERO — VALIDACIÓN DE PÓLIZAS DE FIANZA Y GARANTÍAS", {
            {"Numeral 3.1 · Solvencia de Institución Afianzadora y Registro CNSF", {
                "Las pólizas revisadas fueron emitidas por Afianzadora Solvencia Mexicana, S.A., institución autorizada e inscrita ante la Comisión Nacional de Seguros y Fianzas con el registro CNSF-F-0087, cuyo índice de cobertura del requerimiento de capital al cierre del ejercicio fue de 1.84."}},
            {"Numeral 3.2 · Póliza de Fianza Irrevocable de Cumplimiento y Vicios Ocultos", {
                "Se constató la existencia de la póliza de fianza irrevocable de cumplimiento número 4410-2026-00317, por un monto de $128,450,000.00 M.N., equivalente al 10% del contrato de obra, con vigencia hasta la total conclusión de los trabajos y la resolución de cualquier controversia.",
                "Asimismo, se verificó la póliza de fianza por vicios ocultos número 4410-2026-00318, por el 10% del monto ejercido y con vigencia de 24 meses posteriores a la recepción de la obra, ambas con renuncia expresa a los beneficios de orden y excusión."}},
        }),
        page(3, "APARTADO CUARTO — CONCILIACIÓN BANCARIA Y OPINIÓN DE CUMPLIMIENTO", {
            {"Numeral 4.1 · Trazabilidad de Transferencias Electrónicas SPEI", {
                "Cada pago registrado se rastreó mediante su comprobante electrónico de pago SPEI emitido por Banco de México, identificando la clave de rastreo, la cuenta CLABE de origen y destino y la fecha de liquidación; se conciliaron 1,206 transferencias sin diferencias materiales."}},
            {"Numeral 4.2 · Opinión de Cumplimiento Positiva 32-D Mensual", {
                "El contribuyente obtuvo mensualmente la opinión de cumplimiento de obligaciones fiscales en sentido positivo prevista en el artículo 32-D del Código Fiscal de la Federación, habiéndose verificado las 12 constancias del ejercicio en el portal del Servicio de Administración Tributaria."}},
        }),
        page(4, "APARTADO QUINTO — ENTREGABLES FÍSICOS Y CONSERVACIÓN CONTABLE", {
            {"Numeral 5.1 · Actas de Entrega, Reportes Fotográficos y Listas de Asistencia", {
                "La materialidad de los servicios subcontratados se acreditó con 96 actas de entrega parcial, reportes fotográficos georreferenciados de cada frente y listas de asistencia del personal firmadas diariamente, documentación que se integró al expediente de soporte en 14 tomos."}},
            {"Numeral 5.2 · Obligación de Conservación por Cinco Ejercicios Fiscales", {
                "La contabilidad y la documentación comprobatoria que sustentan el presente dictamen deberán conservarse durante un plazo de cinco años contados a partir de la presentación de la declaración anual del ejercicio 2026, conforme al artículo 30 del Código Fiscal de la Federación."}},
        }),
        page(5, "APARTADO SEXTO — CONCLUSIÓN DEL CONTADOR PÚBLICO INSCRITO", {
            {"Numeral 6.1 · Opinión Profesional sin Salvedades de Materialidad", {
                "En nuestra opinión, las operaciones examinadas son reales y se encuentran soportadas documentalmente en todos sus aspectos importantes, por lo que se emite el presente dictamen sin salvedades respecto de la materialidad de las operaciones del ejercicio fiscal 2026."}},
            {"Numeral 6.2 · Suscripción del Dictamen y Expediente de Soporte", {
                "El presente dictamen se suscribe por el Contador Público Inscrito con registro AGAFF 17845, en la Ciudad de México, el 28 de febrero de 2027, y se acompaña del expediente de soporte integrado por 14 tomos y 3,870 fojas útiles debidamente foliadas."}},
        }),
    };
}

// ---------------------------------------------------------------- drawing

constexpr Rgba kInk = Rgba::bytes(20, 21, 24);
constexpr Rgba kSecondary = Rgba::bytes(76, 81, 92);
constexpr Rgba kRule = Rgba::bytes(212, 212, 208);
// Painted over the full page before any text. Being close to white but not white, it makes the
// page area visible against a pure white viewer background.
constexpr Rgba kBackground = Rgba::bytes(250, 250, 248);

// Gathers the settings that TextStyle::coloured doesn't take, so a style can be written as one
// expression. With the defaults a style gets no extra line spacing and isn't justified, which
// suits the one-line labels.
TextStyle style(TextStyle::Family family, double size, int weight, Rgba colour, double spacing = 0, bool justified = false)
{
    TextStyle s = TextStyle::coloured(family, size, weight, colour);
    s.lineSpacing = spacing;
    s.justified = justified;
    return s;
}

// The serif design of the system face (Liberation Serif here) stands in for
// the platform's serif system font at every weight.
TextStyle sampleFont(double size, int weight, Rgba colour, double spacing = 0, bool justified = false)
{
    return style(TextStyle::Family::Serif, size, weight, colour, spacing, justified);
}

// This and the four accessors after it keep their style in a function-local static. It is built on
// first use, which the language makes thread-safe, and the returned reference stays valid for
// later calls. No style therefore depends on the order in which global objects are initialised.
const TextStyle& titleStyle()
{
    static const TextStyle s = sampleFont(16.5, 700, kInk, 2.5);
    return s;
}
// The one sans style: small and grey, so that the chapter line reads as a label above the larger
// serif clause titles.
const TextStyle& chapterStyle()
{
    static const TextStyle s = style(TextStyle::Family::Sans, 10, 600, kSecondary);
    return s;
}
// One point larger than the paragraphs and semibold. Its line spacing of 2 matters only when a
// long title wraps, which the 524 point width allows.
const TextStyle& clauseTitleStyle()
{
    static const TextStyle s = sampleFont(14, 600, kInk, 2);
    return s;
}
// The one justified style, and the one that decides how full a page gets. Raising its size or its
// spacing of 3.5 lengthens every paragraph, and drawPage has no way to carry text over to another
// page.
const TextStyle& paragraphStyle()
{
    // The lambda lets one more field be set after sampleFont returns while the static itself stays
    // const. It runs once, on the first call.
    static const TextStyle s = [] {
        TextStyle paragraph = sampleFont(13, 400, kInk, 3.5, true);
        paragraph.breaksOnlyAtSpaces = true; // registry numbers and amounts stay whole
        return paragraph;
    }();
    return s;
}
// Shared by the header code, the folio and the page label. The fixed positions of those lines in
// drawPage leave room for a single line of this size, so a larger font or a header text that wraps
// would run into the rules.
const TextStyle& monoStyle()
{
    static const TextStyle s = style(TextStyle::Family::Mono, 8.5, 500, kSecondary);
    return s;
}

// Takes the rectangle's lower-left corner measured up from the page bottom and hands cairo the
// upper-left corner measured down from the top. The header rule at 746 with height 0.75 becomes
// 792 - 746 - 0.75 = 45.25 from the top.
void fillRect(cairo_t* cr, Rgba colour, double x, double yFromBottom, double width, double height)
{
    colour.fill(cr, x, kPageHeight - yFromBottom - height, width, height);
}

// A one-line text whose lower-left corner sits at (x, yFromBottom).
void drawAtPoint(cairo_t* cr, const TextBlock& block, double x, double yFromBottom)
{
    block.draw(cr, x, kPageHeight - yFromBottom - block.height());
}

// Pads the number to three digits, so page 7 gives "Folio 007" and page 12 gives "Folio 012". A
// number above 999 is printed in full, not cut.
std::string folioText(int pageNumber)
{
    // Sixteen bytes hold any 32-bit int with its sign and terminator, which needs at most 12, and
    // snprintf is bounded by the size in any case.
    char number[16];
    std::snprintf(number, sizeof number, "%03d", pageNumber);
    return std::string("Folio ") + number + " · Instrumento Original";
}

// Draws one page from top to bottom: background, header line and rule, body blocks under a falling
// cursor, then footer. It doesn't paginate. One PageContent is always one PDF page, so its text
// has to fit between the header and kLowestBlockEdge. Ending the page is left to drawInstrument.
void drawPage(cairo_t* cr, const InstrumentSpec& spec, const PageContent& content)
{
    // The same context draws all pages of an instrument, and cairo_show_page doesn't reset its
    // graphics state. The save here and the restore at the end keep colours and other settings
    // from carrying over to the next page.
    cairo_save(cr);
    // Has to come first: cairo paints in call order, so a later fill of the whole page would cover
    // the text.
    fillRect(cr, kBackground, 0, 0, kPageWidth, kPageHeight);
    drawAtPoint(cr, TextBlock(spec.headerCode, monoStyle(), kContentWidth), kLeft, 754);
    fillRect(cr, kRule, kLeft, 746, kContentWidth, 0.75);

    // The cursor: the upper edge of the next block, measured up from the page bottom. It starts 12
    // points under the header rule at 746 and only goes down. The flow lambda reads it by
    // reference but never changes it; the callers subtract the returned height plus a gap.
    double y = 734;
    // Draws one block below the cursor and returns its height; no block's
    // lower edge goes below the bottom margin.
    auto flow = [&](const std::string& text, const TextStyle& textStyle) {
        const TextBlock block(text, textStyle, kContentWidth, 1000.0);
        // Rounded up to whole points, so the cursor never moves by less than the block occupies. A
        // block 47.2 points high counts as 48.
        const double h = std::ceil(block.height());
        // When a block would reach below 56 it is lifted until its lower edge rests there. With y
        // at 100 and h at 60, y - h is 40, so bottom becomes 56. When the text fits, bottom is
        // simply y - h.
        const double bottom = std::max(y - h, kLowestBlockEdge);
        // Converts to cairo's axis, with one extra point upwards. For y = 734 and h = 13, bottom
        // is 721 and the block starts at 792 - 735 = 57 from the top of the page.
        block.draw(cr, kLeft, kPageHeight - (bottom + h + 1));
        // Returns the height alone, not the position used, so the cursor moves by the same amount
        // whether or not the block was lifted.
        return h;
    };

    // Goes by the stored number, not by the position in spec.pages. A table whose first page had
    // another number would come out without its instrument title.
    if (content.pageNumber == 1) {
        y -= flow(spec.instrumentTitle, titleStyle()) + 10;
    }
    // The height is kept apart from the cursor because the chapter line is drawn on every page,
    // while the move below it is needed only if clauses follow. On a page without clauses nothing
    // reads the cursor again.
    const double chapterHeight = flow(content.chapter, chapterStyle());
    if (!content.clauses.empty()) {
        y -= chapterHeight + 12;
    }
    for (std::size_t c = 0; c < content.clauses.size(); ++c) {
        const ClauseBlock& clause = content.clauses[c];
        // Adds to the 10 points left after the previous clause's last paragraph, so clauses stand
        // 16 points apart while a title sits 6 points above its own text. The first clause skips
        // this, as the chapter line has already left 12.
        if (c > 0) y -= 6;
        y -= flow(clause.title, clauseTitleStyle()) + 6;
        for (std::size_t p = 0; p < clause.paragraphs.size(); ++p) {
            const double h = flow(clause.paragraphs[p], paragraphStyle());
            // Leaves 8.5 points between paragraphs of one clause and 10 after the last. The test
            // uses p + 1 instead of size() - 1, which avoids unsigned wrap-around at zero.
            y -= h + (p + 1 == clause.paragraphs.size() ? 10 : 8.5);
        }
    }

    fillRect(cr, kRule, kLeft, 44, kContentWidth, 0.75);
    drawAtPoint(cr, TextBlock(folioText(content.pageNumber), monoStyle(), kContentWidth), kLeft, 26);
    // The total is the number of pages in the spec, so the label on the contract's third page
    // reads "Página 3 de 12". The block is kept in a variable because its width is needed to place
    // it.
    const TextBlock pageLabel("Página " + std::to_string(content.pageNumber) + " de " + std::to_string(spec.pages.size()),
                              monoStyle(), kContentWidth);
    // Right-aligns the label: whatever its width, its right edge lands at 612 - 44 = 568, where
    // the two rules end. It shares the baseline area of the folio, which starts at the left
    // margin.
    drawAtPoint(cr, pageLabel, kPageWidth - kLeft - pageLabel.width(), 26);
    cairo_restore(cr);
}

// One error for every failure in making a PDF, whether cairo can't create the surface, drawing or
// output fails, or qpdf throws. Callers can't tell these apart from the error itself.
DomainError pdfContextError()
{
    return DomainError("QuillstoneSample", 1, "The operation couldn’t be completed. (QuillstoneSample error 1.)");
}

// Write callback for the cairo PDF surface. Cairo may call it many times with successive pieces of
// the file, so it appends and never replaces. The closure is the string owned by drawInstrument,
// and the data is copied because cairo lends it only for the length of the call.
cairo_status_t appendToBuffer(void* closure, const unsigned char* data, unsigned int length)
{
    auto* buffer = static_cast<std::string*>(closure);
    buffer->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Renders the whole instrument in memory and returns the unencrypted PDF bytes. Nothing touches
// the disk here, so a reported failure leaves no partial file behind. A spec without pages skips
// the loop.
std::string drawInstrument(const InstrumentSpec& spec)
{
    // Declared before the surface because the surface keeps its address as the callback target.
    // The string must stay in place until the surface is finished.
    std::string bytes;
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(appendToBuffer, &bytes, kPageWidth, kPageHeight);
    // Cairo reports a failed creation through the status of a surface object, not through a null
    // pointer. That object still has to be destroyed before throwing.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        throw pdfContextError();
    }
    cairo_t* cr = cairo_create(surface);
    for (const PageContent& content : spec.pages) {
        drawPage(cr, spec, content);
        // Emits the current page and starts a blank one. Without it the next drawPage would paint
        // its background over the page just drawn.
        cairo_show_page(cr);
    }
    // Read before cairo_destroy, since the context can't be queried afterwards. Cairo errors are
    // sticky: once a call fails the context keeps that status, so one check after the loop covers
    // all pages.
    const cairo_status_t drawStatus = cairo_status(cr);
    cairo_destroy(cr);
    // Finishing makes cairo write out the remainder of the document through appendToBuffer. It has
    // to happen before the surface status is read, or errors from that last output would be
    // missed, and before bytes is returned, or the PDF would lack its end.
    cairo_surface_finish(surface);
    const cairo_status_t surfaceStatus = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // Checked only after both objects are released, so the throw leaks neither. Both statuses
    // count: the first covers the drawing calls, the second the output of the file.
    if (drawStatus != CAIRO_STATUS_SUCCESS || surfaceStatus != CAIRO_STATUS_SUCCESS) {
        throw pdfContextError();
    }
    return bytes;
}

// Owner password and the copy/accessibility-only permissions, AES-256.
std::string restrict(const std::string& pdf, const std::string& owner)
{
    // Any standard exception from qpdf, such as a parse or encryption failure, is turned into the
    // shared PDF error, and its own message is dropped.
    try {
        QPDF document;
        document.setSuppressWarnings(true);
        // qpdf reads from this memory without taking a copy, so pdf has to outlive the document
        // object. It does, as it belongs to the caller. The name "sample" is only a label for
        // qpdf's messages.
        document.processMemoryFile("sample", pdf.data(), pdf.size());
        QPDFWriter writer(document);
        // Output target and encryption must both be set before write(), and the buffer can be
        // fetched only after it.
        writer.setOutputMemory();
        // R6 is the AES-256 security handler of PDF 2.0. The booleans are positional, so swapping
        // two of them compiles and silently grants a different right. Printing is turned off
        // through qpdf_r3p_none, and the document metadata is encrypted along with the content.
        writer.setR6EncryptionParameters("", owner.c_str(), kAllowAccessibility, kAllowExtract,
                                         /*allow_assemble*/ false, /*allow_annotate_and_form*/ false,
                                         /*allow_form_filling*/ false, /*allow_modify_other*/ false,
                                         qpdf_r3p_none, /*encrypt_metadata_aes*/ true);
        writer.write();
        const std::shared_ptr<Buffer> buffer = writer.getBufferSharedPointer();
        // Built with an explicit size because PDF data contains zero bytes, at which a plain C
        // string constructor would stop. The copy also lets the result outlive the writer and its
        // buffer.
        return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception&) {
        throw pdfContextError();
    }
}

// Compares the last extension without regard to ASCII case: "A.PDF" matches, "a.pdf.tmp" doesn't.
// A file named just ".pdf" doesn't match either, because std::filesystem treats a leading dot as
// part of the stem.
bool isPdfName(const fs::path& name)
{
    return UnicodeText::asciiLowercased(name.extension().string()) == ".pdf";
}

// Removes earlier PDFs: only regular files, so a folder or a link (and what
// it points to) named *.pdf survives. Failures are ignored.
void removeEarlierPdfs(const fs::path& folder)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that can't be opened counts as having nothing to remove. The later write then
    // reports the problem if there really is one.
    if (ec) return;
    // Paths are gathered first and deleted after the walk, because the standard leaves it open
    // whether an iterator notices entries removed while it is running.
    std::vector<fs::path> doomed;
    // The error_code form of increment doesn't throw on a read error; it turns the iterator into
    // the end iterator. The walk then stops, and the files found up to that point are still
    // removed. Subfolders aren't entered.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // Kept apart from ec so that one entry whose status can't be read is skipped instead of
        // ending the walk.
        std::error_code statusError;
        // symlink_status describes the link itself, where status would describe its target and let
        // a link to a regular file pass the test below.
        const fs::file_status status = it->symlink_status(statusError);
        if (!statusError && fs::is_regular_file(status) && isPdfName(it->path().filename())) {
            doomed.push_back(it->path());
        }
    }
    for (const fs::path& file : doomed) {
        std::error_code removeError;
        fs::remove(file, removeError);
    }
}

} // namespace

// Used only for restricted specs, at the moment each one is written. The setting is therefore
// looked up once per restricted instrument, not kept from an earlier run.
std::string ownerPassword()
{
    return Settings::stringValue("SAMPLE_OWNER_PASSWORD", "MarbleQuietHarbor7315#xZ");
}

// The order is part of the contract with createRealPDFCorpus, which picks the paths for its result
// by index 0, 1 and 2. The flag reaches the contract and the deed, while the fiscal opinion is
// always unrestricted. It affects only encryption and never the text. Each call builds all the
// tables anew, so callers should keep the result instead of calling repeatedly.
std::vector<InstrumentSpec> sampleInstrumentSpecs(bool restricted)
{
    return {
        InstrumentSpec{"Contrato_Obra_Tramo4_2026.pdf",
                       "CONTRATO DE OBRA PÚBLICA A PRECIO ALZADO — TRAMO FERROVIARIO IV",
                       "EXP-2026-INFRA-04 · TESTIMONIO ORIGINAL DE CONTRATO", restricted, worksContractPages()},
        InstrumentSpec{"Escritura_8412_Convenio_NDA_Socios.pdf",
                       "ESCRITURA PÚBLICA 8,412 — CONVENIO DE CONFIDENCIALIDAD ENTRE SOCIOS",
                       "NOTARÍA 104 CDMX · TESTIMONIO SOCIETARIO PROTEGIDO", restricted, confidentialityDeedPages()},
        InstrumentSpec{"Dictamen_Fiscal_Anexo_Fianzas_2026.pdf",
                       "DICTAMEN FISCAL Y ANEXO DE GARANTÍAS CONTRACTUALES — EJERCICIO 2026",
                       "AUD-SAT-2026-889 · DICTAMEN DE MATERIALIDAD Y FIANZAS", false, fiscalOpinionPages()},
    };
}

// Flattens the three instruments into one entry per clause, in the order of the specs, then pages,
// then clauses. With the present tables that makes 24 + 12 + 10 = 46 entries.
std::vector<SampleClauseEntry> allSampleClausesCatalog()
{
    std::vector<SampleClauseEntry> entries;
    // The argument makes no difference here, since no entry records whether its file is
    // restricted. The range-for keeps the returned vector alive for the whole loop.
    for (const InstrumentSpec& spec : sampleInstrumentSpecs(false)) {
        for (const PageContent& content : spec.pages) {
            for (const ClauseBlock& clause : content.clauses) {
                // Takes the file name and page number from the same fields that name the PDF and
                // fill its footer, so an entry leads to the page where its clause is printed.
                entries.push_back({spec.filename, content.pageNumber, clause.title, clause.combinedBody()});
            }
        }
    }
    return entries;
}

// Draws, encrypts if asked, then writes. Both steps that can raise the PDF error run before the
// target path is touched, so when they fail an existing file there stays as it was.
void writeInstrumentPDF(const InstrumentSpec& spec, const std::filesystem::path& fileURL)
{
    std::string bytes = drawInstrument(spec);
    if (spec.restricted) {
        // Encryption is a second pass over the finished PDF because the drawing stage yields plain
        // bytes only. The result replaces the plain version, which never reaches the disk.
        bytes = restrict(bytes, ownerPassword());
    }
    // Whole and atomic, so a reader never sees half a PDF.
    AtomicFile::write(fileURL, bytes, 0644);
}

// Fills the folder with the three sample PDFs and returns the folder and their paths. Every
// regular .pdf file directly inside is deleted first, whoever put it there, so the folder should
// be one kept for this corpus. Errors in creating the folder or writing a file are thrown, and
// files already written by then remain.
GeneratedCorpus createRealPDFCorpus(const std::filesystem::path& folder, bool createEncryptedRestrictedPDF)
{
    // Creates missing parents too, and an existing folder is no error. It must run before the
    // clean-up, which lists the folder, and before the writes.
    fs::create_directories(folder);
    // Comes before the writing loop, since afterwards it would delete the new files as well.
    removeEarlierPdfs(folder);
    const std::vector<InstrumentSpec> specs = sampleInstrumentSpecs(createEncryptedRestrictedPDF);
    for (const InstrumentSpec& spec : specs) {
        writeInstrumentPDF(spec, folder / spec.filename);
    }
    // Relies on the fixed order and count of sampleInstrumentSpecs: contract, deed, fiscal
    // opinion. Reordering the specs would still compile but return the paths under the wrong
    // fields, and having fewer than three would index past the end.
    return GeneratedCorpus{folder, folder / specs[0].filename, folder / specs[1].filename, folder / specs[2].filename};
}

} // namespace SampleLegalCorpusGenerator
} // namespace quillstone
